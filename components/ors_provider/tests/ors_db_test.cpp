// Study databases by URL: the URL forms, and real PostgreSQL and MariaDB
// servers started for the test (skipped where the servers are not installed).
#include "db/SqlConnection.h"
#include "db/StudyUrl.h"
#include "ImportTestSupport.h"
#include "OrsDataProvider.h"
#include "OrsFormat.h"
#include "support/DbServer.h"
#include "support/OptunaSchema.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace ors;
using test::DbServer;
using namespace importtest;

TEST(StudyUrl, FormsAndRedaction)
{
    const struct Case {
        const char *url;
        StudyUrl::Kind kind;
        const char *user, *password, *host;
        int port;
        const char* database;
    } cases[] = {
        {"postgresql://ann:p%40ss@db.example:6543/opt", StudyUrl::Kind::Postgres, "ann", "p@ss", "db.example", 6543, "opt"},
        {"postgresql+psycopg2://ann@/opt?host=/run/postgresql&port=5433", StudyUrl::Kind::Postgres, "ann", "",
         "/run/postgresql", 5433, "opt"},
        {"mysql+pymysql://bob:x:y@[::1]:3307/s", StudyUrl::Kind::MariaDb, "bob", "x:y", "::1", 3307, "s"},
        {"sqlite:////abs/study.db", StudyUrl::Kind::Sqlite, "", "", "", 0, "/abs/study.db"},
    };
    for (const Case& c : cases) {
        std::string why;
        const auto u = ParseStudyUrl(c.url, &why);
        ASSERT_TRUE(u) << c.url << ": " << why;
        EXPECT_EQ(std::tie(u->kind, u->user, u->password, u->host, u->port, u->database),
                  std::tuple(c.kind, std::string(c.user), std::string(c.password), std::string(c.host), c.port,
                             std::string(c.database)))
            << c.url;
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

class StudyUrlLoadTest : public testing::TestWithParam<test::StudyHome::Kind> {
protected:
    void SetUp() override
    {
        std::string why;
        if (!home.Start(GetParam(), testing::TempDir() + "live-study.db", &why))
            GTEST_SKIP() << why;
    }
    test::StudyHome home;
};

// Every back end: values come back exact, a text parameter binds, a write is
// refused, and a failed connection says why.
TEST_P(StudyUrlLoadTest, ConnectsReadsExactlyAndSaysWhatFailed)
{
    std::string why;
    ASSERT_TRUE(home.Exec("CREATE TABLE probe(id INTEGER PRIMARY KEY, x DOUBLE PRECISION, note VARCHAR(20));"
                          "INSERT INTO probe VALUES (0, 2.2250738585072014e-308, 'it''s'), "
                          "(1, -1.7976931348623157e308, NULL), (2, 0.30000000000000004, NULL);",
                          &why))
        << why;
    ConnectError error;
    auto db = ConnectStudyDatabase(*ParseStudyUrl(home.Url(), nullptr), nullptr, &error);
    ASSERT_TRUE(db) << error.message;
    const double values[] = {2.2250738585072014e-308, -1.7976931348623157e308, 0.1 + 0.2};
    const SqlParam name[] = {std::string("it's")};
    auto rows = db->Query("SELECT id, x, note FROM probe WHERE note = ? OR note IS NULL ORDER BY id", name);
    int n = 0;
    for (; rows->Next(); ++n) {
        EXPECT_EQ(rows->Real(1), values[n]) << n;
        EXPECT_EQ(rows->IsNull(2) ? std::string("null") : rows->Text(2), n == 0 ? "it's" : "null") << n;
    }
    EXPECT_EQ(n, 3);
    rows.reset();
    EXPECT_THROW(db->Query("INSERT INTO probe VALUES (9, 0, NULL)")->Next(), ors::SqlError);
    if (!home.server) {
        EXPECT_FALSE(ConnectStudyDatabase(*ParseStudyUrl("sqlite:////nowhere/x.db", nullptr), nullptr, &error));
        EXPECT_EQ(error.kind, ConnectFailure::NoDatabase);
        return;
    }
    const DbServer& server = *home.server;
    const std::string base = server.Url(false);
    const std::pair<std::string, ConnectFailure> bad[] = {
        {std::string(base).insert(base.find('@'), ":wrong"), ConnectFailure::Authentication},
        {server.Url().substr(0, server.Url().rfind('/')) + "/nosuchdb", ConnectFailure::NoDatabase},
        {base.substr(0, base.find('@') + 1) + "127.0.0.1:1/" + DbServer::kDatabase, ConnectFailure::Unreachable},
    };
    for (const auto& [url, kind] : bad) {
        ConnectError e;
        EXPECT_FALSE(ConnectStudyDatabase(*ParseStudyUrl(url, nullptr), nullptr, &e)) << url;
        EXPECT_EQ(e.kind, kind) << url << ": " << e.message;
        EXPECT_EQ(e.message.find("wrong"), std::string::npos) << e.message;
    }
}

TEST_P(StudyUrlLoadTest, OpensTheFinishedTrialsAndSaysWhatIsWrong)
{
    const std::string choice = R"({"name": "CategoricalDistribution", "attributes": {"choices": ["sgd", "adam"]}})";
    const std::string real = R"({"name": "FloatDistribution", "attributes": {"low": 1e-5, "high": 1, "log": true}})";
    std::string sql, why;
    for (int n = 0; n < 6; ++n) {
        const auto t = test::OptunaTrial(home.dialect, n, {{"lr", 1e-5 * (n + 1), real}, {"opt", n % 2, choice}},
                                         {0.1 * n + 1.0 / 3.0}, n == 4);
        sql += t.start + (n == 5 ? std::string() : t.finish); // 4 failed, 5 still running
    }
    ASSERT_TRUE(home.Exec(sql, &why)) << why;
    // Tables and indexes of the study's database: reading adds none.
    const auto objects = [&] {
        ConnectError error;
        auto db = ConnectStudyDatabase(*ParseStudyUrl(home.Url(), nullptr), nullptr, &error);
        EXPECT_TRUE(db) << error.message;
        const char* count = home.dialect == test::SqlDialect::Postgres
                                ? "SELECT (SELECT count(*) FROM pg_tables WHERE schemaname = current_schema()) + "
                                  "(SELECT count(*) FROM pg_indexes WHERE schemaname = current_schema())"
                            : home.dialect == test::SqlDialect::MariaDb
                                ? "SELECT (SELECT count(*) FROM information_schema.tables WHERE table_schema = "
                                  "DATABASE()) + (SELECT count(*) FROM information_schema.statistics WHERE "
                                  "table_schema = DATABASE())"
                                : "SELECT count(*) FROM sqlite_schema";
        auto rows = db->Query(count);
        return rows->Next() ? rows->Int(0) : -1;
    };
    const std::int64_t before = objects();

    const Loaded l = loadOk(home.Url());
    ASSERT_EQ(l.records, 4u);
    EXPECT_EQ(l.skipped, 1u);
    EXPECT_EQ(l.inputs, (std::vector<std::wstring>{L"lr", L"opt"}));
    for (ULONG r = 0; r < l.records; ++r) {
        const int n = int(r); // trials 0..3 in number order
        EXPECT_EQ(l.inputValues[0][r], 1e-5 * (n + 1)) << r;
        EXPECT_EQ(l.functionValues[0][r], 0.1 * n + 1.0 / 3.0) << r;
        // Labels in their sorted order: adam before sgd, whatever the choice index.
        EXPECT_EQ(l.labels[1][std::size_t(l.inputValues[1][r])], n % 2 ? L"adam" : L"sgd") << r;
    }
    EXPECT_EQ(l.scales[0], IQX_VantixDataProvider::kScaleLog);
    EXPECT_EQ(objects(), before);

    // A wrong password in the URL is said, never shown.
    if (home.server) {
        std::string url = home.Url(false);
        url.insert(url.find('@'), ":not-it");
        const LoadResult wrong = load(FromUtf8(url));
        EXPECT_EQ(wrong.hr, E_FAIL);
        EXPECT_NE(wrong.error.find(L"refused the password"), std::wstring::npos);
        EXPECT_EQ(wrong.error.find(L"not-it"), std::wstring::npos);
    }
    // A study that is not there names the ones that are.
    const LoadResult unknown = loadWith(home.Url(), {.study = L"nope"});
    EXPECT_EQ(unknown.hr, E_FAIL);
    EXPECT_NE(unknown.error.find(L"\"live\""), std::wstring::npos) << std::string(unknown.error.begin(), unknown.error.end());
    EXPECT_EQ(unknown.error.find(L"s3cr3t"), std::wstring::npos);
}

INSTANTIATE_TEST_SUITE_P(Homes, StudyUrlLoadTest,
                         testing::Values(test::StudyHome::Postgres, test::StudyHome::MariaDb, test::StudyHome::Sqlite),
                         [](const auto& info) { return std::string(test::StudyHome::kNames[info.param]); });

namespace {

// The thread's error text (taken: a second call answers nothing).
std::string ErrorText()
{
    platform::IErrorInfo* info = nullptr;
    std::wstring text;
    if (platform::GetErrorInfo(0, &info) == S_OK && info) {
        info->GetDescription(&text);
        info->Release();
    }
    return ToUtf8(text);
}

// A record as its values mean them (labels as text): comparable across
// data objects that number the values differently.
std::vector<std::string> Row(const Loaded& l, ULONG r)
{
    std::vector<std::string> row;
    for (std::size_t i = 0; i < l.inputs.size(); ++i) {
        const std::wstring& label = l.labels[i][l.indices[i][r]];
        row.push_back(label.empty() ? std::to_string(l.inputValues[i][r]) : ToUtf8(label));
    }
    row.push_back(std::to_string(l.functionValues[0][r]));
    return row;
}

// Trial n of the follow tests: one parameter and one value, both from n.
test::OptunaTrialSql FollowTrial(test::SqlDialect d, int n)
{
    const std::string real = R"({"name": "FloatDistribution", "attributes": {"low": 0, "high": 100, "log": false}})";
    return test::OptunaTrial(d, n, {{"x", n / 7.0, real}}, {n * 0.5 + 1.0 / 3.0});
}

// The trials a data object of the follow tests holds, by number, sorted;
// each record's values checked against its number.
std::vector<int> Numbers(IUnknown* data)
{
    const Loaded l = readBack(ComPtr<IOptimizationResultsDataSource>(data).Get());
    std::vector<int> out;
    for (ULONG r = 0; r < l.records; ++r) {
        out.push_back(int(l.inputValues[0][r] * 7 + 0.5));
        EXPECT_EQ(l.inputValues[0][r], out.back() / 7.0);
        EXPECT_EQ(l.functionValues[0][r], out.back() * 0.5 + 1.0 / 3.0);
    }
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

TEST_P(StudyUrlLoadTest, FollowsTrialsThatFinishOutOfOrderFromConcurrentWriters)
{
    std::string why;
    const auto d = home.dialect;
    ASSERT_TRUE(home.Exec(FollowTrial(d, 0).start + FollowTrial(d, 0).finish, &why)) << why;
    const LoadResult first = load(FromUtf8(home.Url()));
    ASSERT_EQ(first.hr, S_OK) << std::string(first.error.begin(), first.error.end());
    ComPtr<IUnknown> data(first.source.Get());
    // Refreshes data; expected < 0: whatever happens.
    const auto refresh = [&](HRESULT expected, int line) {
        SCOPED_TRACE(line);
        ComPtr<IUnknown> newer;
        const HRESULT hr = ComPtr<IOptimizationResultsLiveStudy>(data.Get())->Refresh(&newer);
        EXPECT_TRUE(hr == expected || expected < 0) << ErrorText();
        if (hr == S_OK)
            data = newer;
    };
    refresh(S_FALSE, __LINE__);

    // Trial 2 finishes before trial 1, which the next refresh still picks up.
    ASSERT_TRUE(home.Exec(FollowTrial(d, 1).start + FollowTrial(d, 2).start + FollowTrial(d, 2).finish, &why)) << why;
    refresh(S_OK, __LINE__);
    EXPECT_EQ(Numbers(data.Get()), (std::vector<int>{0, 2}));
    ASSERT_TRUE(home.Exec(FollowTrial(d, 1).finish, &why)) << why;
    refresh(S_OK, __LINE__);
    EXPECT_EQ(Numbers(data.Get()), (std::vector<int>{0, 1, 2}));

    // Three writers at once, each starting trials and finishing them later,
    // while the reader refreshes: nothing lost, nothing twice.
    constexpr int kWriters = 3, kEach = 6;
    std::vector<std::thread> writers;
    std::vector<int> all{0, 1, 2};
    for (int w = 0; w < kWriters; ++w) {
        std::string script;
        std::vector<int> mine;
        for (int k = 0; k < kEach; ++k)
            mine.push_back(3 + w + kWriters * k);
        all.insert(all.end(), mine.begin(), mine.end());
        for (std::size_t k = 0; k < mine.size(); k += 2) {
            // Two trials open at once, the later one finished first.
            script += FollowTrial(d, mine[k]).start + FollowTrial(d, mine[k + 1]).start + test::SqlSleep(d, 0.02) +
                      FollowTrial(d, mine[k + 1]).finish + test::SqlSleep(d, 0.02) + FollowTrial(d, mine[k]).finish;
        }
        writers.emplace_back([&home = home, script] {
            std::string error;
            EXPECT_TRUE(home.Exec(script, &error)) << error;
        });
    }
    for (int i = 0; i < 20; ++i, std::this_thread::sleep_for(std::chrono::milliseconds(15)))
        refresh(-1, __LINE__);
    for (auto& t : writers)
        t.join();
    refresh(-1, __LINE__); // the loop may have read the last trials already
    std::sort(all.begin(), all.end());
    EXPECT_EQ(Numbers(data.Get()), all);
}

// A study above the memory budget is not read: its values come from the
// server as a full read codes them; reachability, counts, a matching trial
// and the slice are queries that agree with the full read; the slice follows.
TEST_P(StudyUrlLoadTest, AStudyAboveTheBudgetIsAskedNotRead)
{
    const std::string choice = R"({"name": "CategoricalDistribution", "attributes": {"choices": ["sgd", "adam"]}})";
    const std::string real = R"({"name": "FloatDistribution", "attributes": {"low": 0, "high": 10, "log": false}})";
    const auto trial = [&](int n) {
        std::vector<std::tuple<std::string, double, std::string>> params{{"x", 0.1 * (n % 3), real},
                                                                         {"opt", (n / 3) % 2, choice}};
        if (n < 8) // later trials lack z: its "(none)"
            params.emplace_back("z", n % 4, real);
        const auto t = test::OptunaTrial(home.dialect, n, params, {n / 3.0});
        return t.start + t.finish;
    };
    std::string sql, why;
    for (int n = 0; n < 12; ++n)
        sql += trial(n);
    ASSERT_TRUE(home.Exec(sql, &why)) << why;
    const LoadResult fr = load(FromUtf8(home.Url()));
    const Loaded full = readBack(fr.source.Get());
    auto provider = platform::MakeCom<ors::COptimizationResultsDataProvider>();
    ComPtr<IOptimizationResultsLoadBudget>(provider.Get())->SetMemoryBudget(1);
    const LoadResult r = load(provider.Get(), FromUtf8(home.Url()));
    ASSERT_EQ(r.hr, S_OK) << ToUtf8(r.error);
    const Loaded whole = readBack(r.source.Get());
    EXPECT_EQ(whole.records, 0u);
    EXPECT_EQ(whole.inputs, full.inputs);
    EXPECT_EQ(whole.labels, full.labels); // the same values, "(none)" included, the same indices
    EXPECT_EQ(ComPtr<IOptimizationResultsDataSaver>(r.source.Get())->Save(FromUtf8(testing::TempDir() + "w.ors")), E_FAIL);
    ComPtr<IOptimizationResultsServerStudy> server(r.source.Get());
    ComPtr<IUnknown> none;
    ASSERT_TRUE(server && ComPtr<IOptimizationResultsLiveStudy>(r.source.Get())->Refresh(&none) == S_FALSE);

    const std::uint64_t adam = 0, zNone = std::uint64_t(full.noneIndex[2]);
    const std::vector<HeldValues> cases[] = {
        {{1, adam, adam}},                        // one label
        {{2, 2, zNone}, {0, 0, 1}, {1, 0, 1}},    // ranges, one up to "(none)", and "All"
    };
    for (const auto& held : cases) {
        SCOPED_TRACE(testing::PrintToString(held.size()) + " held, first input " + std::to_string(held[0].input));
        std::vector<ULONG> expected;
        for (ULONG rec = 0; rec < full.records; ++rec)
            if (std::all_of(held.begin(), held.end(),
                            [&](const HeldValues& h) { return full.indices[h.input][rec] - h.first <= h.last - h.first; }))
                expected.push_back(rec);
        std::uint64_t count = 0;
        EXPECT_TRUE(server->CountTrials(held, &count) == S_OK && count == expected.size()) << count;
        std::vector<std::uint64_t> first, firstWant;
        for (ULONG i = 0; i < 3; ++i) {
            firstWant.push_back(full.indices[i][expected[0]]);
            std::vector<std::uint64_t> reachable, want;
            EXPECT_EQ(server->GetReachableValues(i, held, &reachable), S_OK) << ErrorText();
            for (ULONG rec : expected)
                want.push_back(full.indices[i][rec]);
            std::sort(want.begin(), want.end());
            want.erase(std::unique(want.begin(), want.end()), want.end());
            EXPECT_EQ(reachable, want) << i;
        }
        EXPECT_EQ(server->GetMatchingTrial(held, &first), S_OK);
        EXPECT_EQ(first, firstWant);
        ComPtr<IUnknown> slice;
        ASSERT_EQ(server->GetSlice(held, &slice), S_OK) << ErrorText();
        const Loaded part = readBack(ComPtr<IOptimizationResultsDataSource>(slice.Get()).Get());
        std::vector<std::vector<std::string>> got, want;
        for (ULONG rec = 0; rec < std::max<ULONG>(part.records, expected.size()); ++rec) {
            got.push_back(rec < part.records ? Row(part, rec) : std::vector<std::string>{});
            want.push_back(rec < expected.size() ? Row(full, expected[rec]) : std::vector<std::string>{});
        }
        EXPECT_EQ(got, want);
    }
    // A slice follows: a new trial joins it when it holds the held values.
    ComPtr<IUnknown> slice, newer;
    ASSERT_EQ(server->GetSlice({{1, adam, adam}}, &slice), S_OK);
    ASSERT_TRUE(home.Exec(trial(12) + trial(15), &why)) << why; // sgd, then adam
    ASSERT_EQ(ComPtr<IOptimizationResultsLiveStudy>(slice.Get())->Refresh(&newer), S_OK) << ErrorText();
    const Loaded after = readBack(ComPtr<IOptimizationResultsDataSource>(newer.Get()).Get());
    ASSERT_EQ(after.records, 7u);
    EXPECT_EQ(after.functionValues[0].back(), 15 / 3.0);
    std::vector<std::uint64_t> out;
    EXPECT_EQ(server->GetReachableValues(7, {}, &out), E_FAIL);
}
