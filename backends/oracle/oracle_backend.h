// The Oracle back-end of Type 1: the object's session through the Oracle client layer, its
// open query, the field records filled from the query's current row, statements and
// transactions, and the operations over the raw OCI layer that no request reaches.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "core/object/backend.h"
#include "oraclient/connection.h"
#include "oraclient/resultset.h"
#include "platform/bstr/bstr.h"

class QXDbConnection;

class OracleBackend final : public QXDbBackend {
  public:
    explicit OracleBackend(QXDb& db);
    ~OracleBackend() override;

    void OpenCount() override;
    HRESULT Connect() override;
    HRESULT Open(BSTR* errorText) override;
    HRESULT Execute(BSTR sql, BSTR* errorText) override;
    HRESULT Close() override;
    HRESULT Disconnect() override;
    HRESULT BeginTrans() override;
    HRESULT CommitTrans() override;
    HRESULT RollbackTrans() override;
    HRESULT MoveFirst() override;
    HRESULT MoveLast() override;
    HRESULT MoveNext() override;
    HRESULT IsEOF(VARIANT_BOOL* value) override;
    HRESULT GetCount(LONG* count) override;
    HRESULT FieldCount(LONG* count) override;
    std::u16string DescribeConnection() const override;
    // The schema lists from the user's catalogue views (oracle_schema.cpp).
    HRESULT GetTables(TableList& tables) override;
    HRESULT GetColumns(BSTR table, ColumnList& columns) override;
    // The ADO type code of an Oracle type name (exact, case-sensitive); 0 for a name not in
    // the map.
    static int32_t OracleTypeToAdo(std::string_view typeName);
    void End() override;

    // ---- The operations of the back-end; each returns 1 for success and 0 for failure.
    // Logs on when the rule says so, runs the query and fills the field records from its
    // first row; a failure leaves its text in the object's error and no query open.
    int Open_Inter_Oracle(const qx::Bstr& sql);
    // Field records from the current row of the open query; the layer's errors pass on.
    void FillQXFields();
    int Execute_Inter_Oracle(BSTR sql, BSTR* errorText);
    // Closes the query and frees the field records; the session stays.
    int Close_Inter_Oracle();
    int BeginTrans_Inter_Oracle(BSTR* errorText);
    int CommitTrans_Inter_Oracle(BSTR* errorText);
    int RollbackTrans_Inter_Oracle(BSTR* errorText);
    // No request reaches these.
    // The version of the shared raw OCI server, told by a warning line.
    int TestConnectionOfOracle();
    // Whether a raw OCI result counts as success, with its warning lines; an OCI_ERROR's
    // record becomes the object's error.
    int CheckErr_Oracle(sword status);
    // A pooled Type 1 connection of the object's pool, kept for the object's life.
    int Connect_Inter_Oracle(BSTR* errorText);
    // Values from the raw buffers of the records that have one.
    int GetValues_Oracle();

    oraclient::connection* Connection() const { return m_oracle.get(); }
    oraclient::resultset* Query() const { return m_query.get(); }
    bool NoData() const { return m_noData; }
    QXDbConnection* PooledOracleConnection() const { return m_pooled; }

  private:
    // The properties a session was opened with; a request with others ends it first.
    struct SessionKey {
        qx::Bstr database, user, password, charset;
        bool operator==(const SessionKey&) const = default;
    };
    struct ResultsetRelease {
        void operator()(oraclient::resultset* rs) const { oraclient::resultset::release(rs); }
    };

    SessionKey ObjectKey() const;
    // Database, User and Password are all set (none a null string).
    bool LogOnRuleApplies() const;
    // The connection, made when there is none: with the fetch count (the Part's fetch-count
    // constructor) or without (the default one).
    oraclient::connection& EnsureConnection(std::optional<uint16_t> fetchCount);
    // Opens the session with the object's properties, after ending one opened with others;
    // nothing when it is open with these. The layer's errors pass on.
    void LogOn(std::optional<uint16_t> fetchCount);
    void ReleaseQuery();
    // Releases the query, then ends the session (Oracle commits at its end) and deletes the
    // connection.
    void EndSession();
    // The Part's error handling of an open: the layer's error or the catch-all text.
    void TakeOpenFailure(const std::u16string& text);
    oraclient::connection& TransactionConnection();
    int EndTransaction(bool commit, BSTR* errorText);
    void Warning(const std::string& text) const;

    std::unique_ptr<oraclient::connection> m_oracle;
    SessionKey m_session;
    std::unique_ptr<oraclient::resultset, ResultsetRelease> m_query;
    QXDbConnection* m_pooled = nullptr;
    bool m_noData = false;
};
