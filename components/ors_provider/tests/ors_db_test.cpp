// Study databases by URL: the URL forms, and real PostgreSQL and MariaDB
// servers started for the test (skipped where the servers are not installed).
#include "db/SqlConnection.h"
#include "db/StudyUrl.h"
#include "OrsFormat.h"
#include "support/DbServer.h"
#include "support/OptunaSchema.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cstdio>
#include <filesystem>

using namespace ors;
using test::DbServer;

TEST(StudyUrl, FormsAndRedaction)
{
    struct Case {
        const char* url;
        StudyUrl::Kind kind;
        const char* user;
        const char* password;
        const char* host;
        int port;
        const char* database;
    };
    const Case cases[] = {
        {"postgresql://ann:p%40ss@db.example:6543/opt", StudyUrl::Kind::Postgres, "ann", "p@ss", "db.example", 6543, "opt"},
        {"postgresql+psycopg2://ann@/opt?host=/run/postgresql", StudyUrl::Kind::Postgres, "ann", "", "/run/postgresql", 0,
         "opt"},
        {"mysql+pymysql://bob:x:y@[::1]:3307/s", StudyUrl::Kind::MariaDb, "bob", "x:y", "::1", 3307, "s"},
        {"mariadb://h/s", StudyUrl::Kind::MariaDb, "", "", "h", 0, "s"},
        {"sqlite:///rel/study.db", StudyUrl::Kind::Sqlite, "", "", "", 0, "rel/study.db"},
        {"sqlite:////abs/study.db", StudyUrl::Kind::Sqlite, "", "", "", 0, "/abs/study.db"},
    };
    for (const Case& c : cases) {
        std::string why;
        const auto u = ParseStudyUrl(c.url, &why);
        ASSERT_TRUE(u) << c.url << ": " << why;
        EXPECT_EQ(u->kind, c.kind) << c.url;
        EXPECT_EQ(u->user, c.user) << c.url;
        EXPECT_EQ(u->password, c.password) << c.url;
        EXPECT_EQ(u->host, c.host) << c.url;
        EXPECT_EQ(u->port, c.port) << c.url;
        EXPECT_EQ(u->database, c.database) << c.url;
        EXPECT_EQ(RedactStudyUrl(c.url).find(c.password[0] ? c.password : "\x01"), std::string::npos) << c.url;
    }
    EXPECT_EQ(RedactStudyUrl("postgresql://ann:secret@h:1/db"), "postgresql://ann@h:1/db");
    for (const char* bad : {"http://h/db", "postgresql://h", "postgresql://h:99999/db", "sqlite://x.db", "mysql://h/d%zz",
                            "C:/study.db", "study.db"}) {
        std::string why;
        EXPECT_FALSE(ParseStudyUrl(bad, &why)) << bad;
        EXPECT_FALSE(why.empty()) << bad;
    }
    EXPECT_TRUE(LooksLikeStudyUrl("MySQL://h/d"));
    EXPECT_FALSE(LooksLikeStudyUrl("/tmp/postgresql://x"));
}

namespace {

// The same statements against every back end: values come back exact and
// typed, parameters bind, and a write is refused.
void CheckRoundTrip(SqlConnection& db, bool refusesWrites)
{
    const double values[] = {0.1 + 0.2, 1.0 / 3.0, 2.2250738585072014e-308, -1.7976931348623157e308, 1e-7};
    const SqlParam name[] = {std::string("it's")};
    auto rows = db.Query("SELECT id, x, note FROM probe WHERE note = ? OR note IS NULL ORDER BY id", name);
    int n = 0;
    while (rows->Next()) {
        EXPECT_EQ(rows->Int(0), n);
        EXPECT_EQ(rows->Real(1), values[n]) << n;
        EXPECT_EQ(rows->IsNull(2), n != 0) << n;
        if (n == 0)
            EXPECT_EQ(rows->Text(2), "it's");
        ++n;
    }
    EXPECT_EQ(n, 5);
    EXPECT_TRUE(db.HasTable("PROBE"));
    EXPECT_FALSE(db.HasTable("trials"));
    rows.reset();
    if (refusesWrites)
        EXPECT_THROW(db.Query("INSERT INTO probe VALUES (9, 0, NULL)")->Next(), ors::SqlError);
    // A query dropped half-read leaves the connection usable.
    auto partial = db.Query("SELECT id FROM probe ORDER BY id");
    ASSERT_TRUE(partial->Next());
    partial.reset();
    EXPECT_TRUE(db.Query("SELECT count(*) FROM probe")->Next());
}

const char* kProbe = "CREATE TABLE probe(id INTEGER PRIMARY KEY, x DOUBLE PRECISION, note VARCHAR(20));"
                     "INSERT INTO probe VALUES (0, 0.30000000000000004, 'it''s'), (1, 0.3333333333333333, NULL),"
                     "(2, 2.2250738585072014e-308, NULL), (3, -1.7976931348623157e308, NULL), (4, 1e-7, NULL);";

} // namespace

TEST(StudyDatabase, Sqlite)
{
    const std::string path = testing::TempDir() + "probe.db";
    std::filesystem::remove(path);
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(raw, kProbe, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(raw);
    ConnectError error;
    auto db = ConnectStudyDatabase(*ParseStudyUrl("sqlite:///" + path, nullptr), nullptr, &error);
    ASSERT_TRUE(db) << error.message;
    CheckRoundTrip(*db, true);
    EXPECT_FALSE(ConnectStudyDatabase(*ParseStudyUrl("sqlite:////nowhere/x.db", nullptr), nullptr, &error));
    EXPECT_EQ(error.kind, ConnectFailure::NoDatabase);
}

class ServerTest : public testing::TestWithParam<DbServer::Kind> {};

TEST_P(ServerTest, ConnectsReadsExactlyAndSaysWhatFailed)
{
    std::string why;
    const auto server = DbServer::Start(GetParam(), &why);
    if (!server)
        GTEST_SKIP() << why;
    ASSERT_TRUE(server->Exec(kProbe, &why)) << why;
    ConnectError error;
    auto db = ConnectStudyDatabase(*ParseStudyUrl(server->Url(), nullptr), nullptr, &error);
    ASSERT_TRUE(db) << error.message;
    EXPECT_FALSE(db->ServerVersion().empty());
    CheckRoundTrip(*db, true);

    struct Bad {
        std::string url;
        ConnectFailure kind;
    };
    const std::string base = server->Url(false);
    const std::string wrongPw = std::string(base).insert(base.find('@'), ":wrong");
    const Bad bad[] = {
        {wrongPw, ConnectFailure::Authentication},
        {server->Url().substr(0, server->Url().rfind('/')) + "/nosuchdb", ConnectFailure::NoDatabase},
        {std::string(base).replace(base.find("127.0.0.1:"), 10 + std::to_string(server->Port()).size(), "127.0.0.1:1"),
         ConnectFailure::Unreachable},
    };
    for (const Bad& b : bad) {
        ConnectError e;
        EXPECT_FALSE(ConnectStudyDatabase(*ParseStudyUrl(b.url, nullptr), nullptr, &e)) << b.url;
        EXPECT_EQ(e.kind, b.kind) << b.url << ": " << e.message;
        EXPECT_EQ(e.message.find("wrong"), std::string::npos) << e.message;
    }
    // The study tables as the optimizer's workers write them: one trial started, then finished.
    const auto dialect = GetParam() == DbServer::Kind::Postgres ? test::SqlDialect::Postgres : test::SqlDialect::MariaDb;
    const auto trial = test::OptunaTrial(dialect, 0, {{"x", 0.1 + 0.2, "{}"}}, {1.0 / 3.0});
    ASSERT_TRUE(server->Exec(test::OptunaSchemaSql(dialect) + trial.start, &why)) << why;
    ASSERT_TRUE(server->Exec(trial.finish, &why)) << why;
    auto rows = db->Query("SELECT p.param_value, v.value FROM trials t JOIN trial_params p ON p.trial_id = t.trial_id "
                          "JOIN trial_values v ON v.trial_id = t.trial_id WHERE t.state = 'COMPLETE'");
    ASSERT_TRUE(rows->Next());
    EXPECT_EQ(rows->Real(0), 0.1 + 0.2);
    EXPECT_EQ(rows->Real(1), 1.0 / 3.0);
    rows.reset();

    // A password given apart from the URL (asked for) replaces a missing one.
    const std::string pw = DbServer::kPassword;
    EXPECT_TRUE(ConnectStudyDatabase(*ParseStudyUrl(base, nullptr), &pw, &error)) << error.message;

    // A server gone mid-session fails the query with a message, not a crash.
    ASSERT_TRUE(server->Stop());
    EXPECT_THROW(
        {
            auto rows = db->Query("SELECT id FROM probe");
            while (rows->Next()) {
            }
        },
        ors::SqlError);
}

INSTANTIATE_TEST_SUITE_P(Servers, ServerTest, testing::Values(DbServer::Kind::Postgres, DbServer::Kind::MariaDb),
                         [](const auto& info) { return info.param == DbServer::Kind::Postgres ? "PostgreSQL" : "MariaDB"; });
