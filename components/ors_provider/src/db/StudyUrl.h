#pragma once
// Database URLs in the forms optimizer storages are given by:
// postgresql://user:password@host:port/db, mysql://... (MariaDB and MySQL
// servers), sqlite:///relative/path and sqlite:////absolute/path. A driver
// suffix ("postgresql+psycopg2") is accepted and ignored.
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace ors {

struct StudyUrl {
    enum class Kind { Postgres, MariaDb, Sqlite };
    Kind kind = Kind::Sqlite;
    std::string user;     // empty: the client library's default
    std::string password; // empty: from the environment or files the client library reads, or asked
    bool hasPassword = false;
    std::string host;     // empty: the local socket
    int port = 0;         // 0: the server kind's default
    std::string database; // server database, or the SQLite file's path
    std::map<std::string, std::string> query; // ?key=value pairs, decoded
};

// True when text starts with one of the accepted schemes (a quick test that
// tells a URL from a file path; "C:" or a bare name is a path).
bool LooksLikeStudyUrl(std::string_view text);

// The URL's parts, or nothing with *why set to a sentence for the user.
std::optional<StudyUrl> ParseStudyUrl(std::string_view text, std::string* why);

// The URL with its password removed, for titles, settings and traces.
std::string RedactStudyUrl(std::string_view text);

} // namespace ors
