#include "backends/mysql/mysql_client.h"

#include <mutex>
#include <type_traits>

#include "core/module/module.h"
#include "platform/codepage/codepage.h"
#include "platform/dynlib/dynlib.h"
#include "platform/win32/errors.h"

namespace {

constexpr uint32_t kDefaultPort = 3306;
constexpr uint32_t kMaxPort = 65535;
constexpr unsigned long kClientMultiResults = 0x20000;

constexpr char16_t kEmptyLogin[] = u"数据库连接失败:服务器、用户、数据库不能为空！";
constexpr char16_t kLoadFailedHead[] = u"错误号：";
constexpr char16_t kLoadFailedBody[] =
    u"。装载 libmariadb.so.3 失败，无法使用MySQL数据源！                \n\n提示:请将此文件复制到";
constexpr char16_t kLoadFailedTail[] = u"，可能要重启服务！";
constexpr char16_t kNoHandle[] = u"MySQL连接失败[无足够内存以分配新的对象]！";
constexpr char16_t kCharsetRefused[] = u"MySQL设置字符集失败";
constexpr char16_t kConnectFailed[] = u"MySQL连接失败";
constexpr char16_t kQueryFailed[] = u"SQL执行失败";
constexpr char16_t kResultUnreadable[] = u"MySQL获取记录集失败";
constexpr char16_t kUnknownError[] = u"未知错误！";

// Client error numbers with texts of their own (errmsg.h).
constexpr unsigned kUnknownClientError = 2000;
constexpr unsigned kServerGone = 2006;
constexpr unsigned kServerLost = 2013;
constexpr unsigned kCommandsOutOfSync = 2014;

std::string Ansi(std::u16string_view text) {
    return qx::WideToAnsi(text);
}

// Every client that loaded the library counts here. mysql_server_end ends the library for the
// whole process, so only the last client to let go of it calls it; the same lock keeps a new
// client's load and library start from running into that end.
struct LibraryUsers {
    std::mutex lock;
    int count = 0;
};

LibraryUsers& Users() {
    static LibraryUsers users;
    return users;
}

// The component's folder as ANSI text, with its trailing separator.
std::string ComponentFolder() {
    const std::string self = qx::ModuleFileName(Module().ModuleInstance());
    const size_t slash = self.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : self.substr(0, slash + 1);
}

// Leading blanks skipped, digits up to the first other character; no digits or a number
// above 65535 give 0, which lets the library take its default port.
uint32_t ParsePort(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    uint32_t port = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        port = port * 10 + static_cast<uint32_t>(text[i] - '0');
        if (port > kMaxPort) return 0;
    }
    return port;
}

// Byte offset of the first `separator` after the first character, or npos.
size_t FindAfterFirstCharacter(std::string_view text, char separator) {
    const std::string copy(text);  // CharBytesAt needs a terminated text
    size_t i = copy.empty() ? 0 : qx::CharBytesAt(copy.c_str());
    while (i < copy.size()) {
        if (copy[i] == separator) return i;
        i += qx::CharBytesAt(copy.c_str() + i);
    }
    return std::string_view::npos;
}

}  // namespace

MySqlAddress SplitMySqlServer(std::string_view server) {
    size_t cut = FindAfterFirstCharacter(server, ':');
    if (cut == std::string_view::npos) cut = FindAfterFirstCharacter(server, ',');
    if (cut == std::string_view::npos) return {std::string(server), kDefaultPort};
    return {std::string(server.substr(0, cut)), ParsePort(server.substr(cut + 1))};
}

std::string DefaultMySqlCharset() {
    return GetACP() == CP_936 ? "gbk" : "utf8mb4";
}

MySqlClient::~MySqlClient() {
    FreeResult();
    if (m_connection != nullptr) Close();
    if (m_library == nullptr) return;
    LibraryUsers& users = Users();
    std::lock_guard<std::mutex> guard(users.lock);
    if (--users.count == 0 && m_api.mysql_server_end != nullptr) m_api.mysql_server_end();
    FreeLibrary(m_library);
    m_library = nullptr;
}

bool MySqlClient::LoadClientLibrary() {
    LibraryUsers& users = Users();
    std::lock_guard<std::mutex> guard(users.lock);
    m_libraryPath = ComponentFolder() + kLibraryName;
    m_library = LoadLibraryA(m_libraryPath.c_str());
    if (m_library == nullptr) m_library = LoadLibraryA(kLibraryName);
    if (m_library == nullptr || !Resolve()) {
        const DWORD code = ::GetLastError();
        if (m_library != nullptr) FreeLibrary(m_library);
        m_library = nullptr;
        m_libraryPath = kLibraryName;
        SetLastError(code);
        return false;
    }
    ++users.count;
    return true;
}

// A library without one of the entry points is refused rather than half used.
bool MySqlClient::Resolve() {
    bool complete = true;
    auto resolve = [&](const char* name, auto& slot) {
        slot = qx::ProcAs<std::remove_reference_t<decltype(slot)>>(GetProcAddress(m_library, name));
        complete = complete && slot != nullptr;
    };
    resolve("mysql_init", m_api.mysql_init);
    resolve("mysql_real_connect", m_api.mysql_real_connect);
    resolve("mysql_query", m_api.mysql_query);
    resolve("mysql_use_result", m_api.mysql_use_result);
    resolve("mysql_fetch_row", m_api.mysql_fetch_row);
    resolve("mysql_free_result", m_api.mysql_free_result);
    resolve("mysql_select_db", m_api.mysql_select_db);
    resolve("mysql_list_dbs", m_api.mysql_list_dbs);
    resolve("mysql_list_tables", m_api.mysql_list_tables);
    resolve("mysql_server_init", m_api.mysql_server_init);
    resolve("mysql_server_end", m_api.mysql_server_end);
    resolve("mysql_close", m_api.mysql_close);
    resolve("mysql_set_character_set", m_api.mysql_set_character_set);
    resolve("mysql_errno", m_api.mysql_errno);
    resolve("mysql_error", m_api.mysql_error);
    resolve("mysql_real_query", m_api.mysql_real_query);
    resolve("mysql_affected_rows", m_api.mysql_affected_rows);
    resolve("mysql_field_count", m_api.mysql_field_count);
    resolve("mysql_num_rows", m_api.mysql_num_rows);
    resolve("mysql_num_fields", m_api.mysql_num_fields);
    resolve("mysql_store_result", m_api.mysql_store_result);
    resolve("mysql_next_result", m_api.mysql_next_result);
    resolve("mysql_fetch_fields", m_api.mysql_fetch_fields);
    resolve("mysql_options", m_api.mysql_options);
    if (!complete) m_api = MySqlFunctionTable{};
    return complete;
}

bool MySqlClient::Connect(std::u16string_view server, std::u16string_view user,
                          std::u16string_view password, std::u16string_view database,
                          std::u16string_view charset) {
    m_lastError.number = 0;
    if (server.empty() || user.empty() || database.empty()) {
        m_lastError.text = Ansi(kEmptyLogin);
        return false;
    }
    if (m_library == nullptr && !LoadClientLibrary()) {
        const std::string code = std::to_string(::GetLastError());
        m_lastError.text = Ansi(kLoadFailedHead) + code + Ansi(kLoadFailedBody) + m_libraryPath +
                           Ansi(kLoadFailedTail);
        return false;
    }
    if (m_connected) {
        if (m_last.server == server && m_last.database == database && m_last.user == user)
            return true;
        Close();
    }
    FreeResult();
    if (m_connection == nullptr) {
        m_lastError.text = Ansi(kNoHandle);
        std::lock_guard<std::mutex> guard(Users().lock);
        m_api.mysql_server_init(0, nullptr, nullptr);
        m_connection = m_api.mysql_init(nullptr);
        if (m_connection == nullptr) return false;
    }
    m_lastError.text.clear();

    const MySqlAddress address = SplitMySqlServer(Ansi(server));
    const std::string charsetName = charset.empty() ? DefaultMySqlCharset() : Ansi(charset);
    if (m_api.mysql_options(m_connection, MYSQL_SET_CHARSET_NAME, charsetName.c_str()) != 0) {
        SetError(Ansi(kCharsetRefused));
        return false;
    }
    // The library bounds each wait of the connect by this timeout: the TCP connect, the
    // server's greeting and the answer to the login. It leaves statements unbounded, so no read
    // timeout is set. A failed connect drops the handle's options; both are set every time.
    const unsigned budget = m_connectBudget;
    if (m_api.mysql_options(m_connection, MYSQL_OPT_CONNECT_TIMEOUT, &budget) != 0) {
        SetError(Ansi(kConnectFailed));
        return false;
    }
    const std::string userText = Ansi(user), passwordText = Ansi(password);
    const std::string databaseText = Ansi(database);
    if (m_api.mysql_real_connect(m_connection, address.host.c_str(), userText.c_str(),
                                 passwordText.c_str(), databaseText.c_str(), address.port, nullptr,
                                 kClientMultiResults) == nullptr) {
        SetError(Ansi(kConnectFailed));
        return false;
    }
    m_last = MySqlConnection{std::u16string(server), std::u16string(user), std::u16string(password),
                             std::u16string(database), qx::AnsiToWide(charsetName)};
    m_connected = true;
    return true;
}

void MySqlClient::SetError(const std::string& context) {
    m_lastError.number = 0;
    m_lastError.text.clear();
    if (m_connection == nullptr) return;
    m_lastError.number = static_cast<int32_t>(m_api.mysql_errno(m_connection));
    const char* text = m_api.mysql_error(m_connection);
    const std::string detail = text != nullptr && *text != 0 ? text : Ansi(kUnknownError);
    m_lastError.text =
        "(" + std::to_string(m_lastError.number) + ")" + context + Ansi(u"：") + detail;
}

bool MySqlClient::Execute(std::u16string_view sql) {
    // Counts describe the statement that runs now: one that fails leaves none of the last's.
    m_rowCount = 0;
    m_fieldCount = 0;
    m_walkFailed = false;
    if (!m_connected &&
        !Connect(m_last.server, m_last.user, m_last.password, m_last.database, m_last.charset))
        return false;
    const std::string text = Ansi(sql);
    // What the last statement left is not this one's: only a connection that its results
    // showed lost is made again.
    if (!DiscardPendingResults() && !m_connected &&
        !Connect(m_last.server, m_last.user, m_last.password, m_last.database, m_last.charset))
        return false;
    const int result = m_api.mysql_real_query(m_connection, text.data(), text.size());
    m_lastError.number = 0;
    // An empty first set already walks on to the next; one of those may have failed.
    if (result == 0) return StoreResult() && !m_walkFailed;
    const unsigned number = m_api.mysql_errno(m_connection);
    switch (number) {
        case kUnknownClientError:
            m_lastError.text = Ansi(u"出现未知错误。");
            break;
        case kServerGone:
            m_lastError.text = Ansi(u"MySQL服务器不可用。");
            break;
        case kServerLost:
            m_lastError.text = Ansi(u"在查询过程中，与服务器的连接丢失。");
            break;
        case kCommandsOutOfSync:
            m_lastError.text = Ansi(u"以不恰当的顺序执行了命令。");
            break;
        default:
            SetError(Ansi(kQueryFailed));
            break;
    }
    FreeResult();
    CloseIfLost(number);
    return false;
}

// A connection the server dropped cannot serve again: the next statement or Connect makes a
// new one instead of reusing it.
void MySqlClient::CloseIfLost(unsigned number) {
    if (number == kServerGone || number == kServerLost) Close();
}

bool MySqlClient::StoreResult() {
    FreeResult();
    m_result = m_api.mysql_store_result(m_connection);
    if (m_result != nullptr) {
        m_fieldCount = static_cast<int32_t>(m_api.mysql_num_fields(m_result));
        m_rowCount = m_api.mysql_num_rows(m_result);
        FetchRow();
        return true;
    }
    // Rows were due but could not be read. A connection lost during the read also resets the
    // column count, so the error number is asked first: only a null result without one and
    // without columns is a statement that has no rows.
    const unsigned number = m_api.mysql_errno(m_connection);
    m_fieldCount = static_cast<int32_t>(m_api.mysql_field_count(m_connection));
    if (number != 0 || m_fieldCount != 0) {
        SetError(Ansi(kResultUnreadable));
        m_fieldCount = 0;
        m_rowCount = 0;
        CloseIfLost(number);
        return false;
    }
    m_rowCount = m_api.mysql_affected_rows(m_connection);
    return true;
}

// Results a multi-result statement still has on the connection (a procedure's status result,
// the rest of a walk that was closed early) would make the next statement fail out of sync.
// One of them that failed is the statement's failure: false, with its error.
bool MySqlClient::DiscardPendingResults() {
    FreeResult();
    int next = -1;
    while (m_connection != nullptr && (next = m_api.mysql_next_result(m_connection)) == 0)
        if (MYSQL_RES* pending = m_api.mysql_store_result(m_connection))
            m_api.mysql_free_result(pending);
    if (next <= 0) return true;
    FailLaterResult();
    return false;
}

int16_t MySqlClient::FetchRow() {
    m_walkFailed = false;
    if (m_result == nullptr) return -1;
    m_row = m_api.mysql_fetch_row(m_result);
    if (m_row != nullptr) return 0;
    const int next = m_connection != nullptr ? m_api.mysql_next_result(m_connection) : -1;
    if (next == 0) {
        StoreResult();
        return 1;
    }
    if (next > 0) {
        FailLaterResult();
        return -1;
    }
    if (m_rowCount != 0) FreeResult();
    return -1;
}

// A later result set of the statement failed: the error is the statement's, as it would be
// for the first set, and nothing of the sets before stays current.
void MySqlClient::FailLaterResult() {
    SetError(Ansi(kQueryFailed));
    m_walkFailed = true;
    FreeResult();
    m_fieldCount = 0;
    m_rowCount = 0;
    CloseIfLost(static_cast<unsigned>(m_lastError.number));
}

void MySqlClient::FreeResult() {
    if (m_result != nullptr) m_api.mysql_free_result(m_result);
    m_result = nullptr;
    m_row = nullptr;
}

void MySqlClient::HoldNoResult() {
    FreeResult();
    m_fieldCount = 0;
    m_rowCount = 0;
}

void MySqlClient::Close() {
    if (m_connection != nullptr) m_api.mysql_close(m_connection);
    m_connection = nullptr;
    m_connected = false;
}

void MySqlClient::GetLastError(int32_t* number, std::string* text) const {
    if (number != nullptr) *number = m_lastError.number;
    if (text != nullptr) *text = m_lastError.text;
}

const MYSQL_FIELD* MySqlClient::Fields() const {
    return m_result != nullptr ? m_api.mysql_fetch_fields(m_result) : nullptr;
}
