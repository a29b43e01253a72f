#pragma once
// A private database server for tests: a fresh PostgreSQL cluster or MariaDB
// data folder in a temporary folder, listening on 127.0.0.1 at a port picked
// for it and on a socket in that folder; stopped and removed with the object.
// As root the server runs as "nobody", since neither server runs as root.
#include "support/OptunaSchema.h"

#include <memory>
#include <string>

namespace test {

class DbServer {
public:
    enum class Kind { Postgres, MariaDb };
    static constexpr const char* kUser = "vantix";
    static constexpr const char* kPassword = "s3cr3t pw";
    static constexpr const char* kDatabase = "optuna";

    // Null with *why set when the server's programs are missing or fail.
    static std::unique_ptr<DbServer> Start(Kind kind, std::string* why);
    ~DbServer();
    DbServer(const DbServer&) = delete;
    DbServer& operator=(const DbServer&) = delete;

    bool Stop();
    // Starts a stopped server again on the same port, its data kept.
    bool Resume();

    // postgresql://vantix:...@127.0.0.1:PORT/optuna or mysql://...; without the
    // password when withPassword is false.
    std::string Url(bool withPassword = true) const;
    // Runs statements as the administrator in the database; false with the
    // client's output in *out on failure.
    bool Exec(const std::string& sql, std::string* out = nullptr, const char* database = kDatabase) const;

private:
    DbServer(Kind kind, std::string folder, int port) : m_kind(kind), m_folder(std::move(folder)), m_port(port) {}
    bool Launch(std::string* why);

    Kind m_kind;
    std::string m_folder;
    int m_port;
    bool m_running = false;
};

// Where a study may live, with Optuna's tables written: a server of either
// kind, or an SQLite storage file named by a sqlite:/// URL.
struct StudyHome {
    enum Kind { Postgres, MariaDb, Sqlite };
    static constexpr const char* kNames[] = {"PostgreSQL", "MariaDB", "SQLite"};

    // The SQLite home is the file at path; false with *why when a server cannot start.
    bool Start(Kind kind, const std::string& path, std::string* why);
    // Writers of one file take turns, as the optimizer's workers do.
    bool Exec(const std::string& sql, std::string* why) const;
    std::string Url(bool withPassword = true) const;

    std::unique_ptr<DbServer> server;
    std::string file;
    SqlDialect dialect = SqlDialect::Sqlite;
};

} // namespace test
