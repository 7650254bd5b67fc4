// The choose-connection dialog (template 107): shows the saved connections of ProjectDbList by
// name, the chosen one's description beside them, and hands the chosen entry's type and
// connection strings back. Charset is never changed.
#pragma once

#include <cstdint>
#include <vector>

#include "dialogs/project_db_list.h"
#include "platform/bstr/bstr.h"
#include "platform/ui/dialog_impl.h"

inline constexpr UINT IDD_SELECT_CONN = 107;
inline constexpr int IDC_CONN_LIST = 224;
inline constexpr int IDC_CONN_DESCRIPTION = 226;
inline constexpr int IDC_CONN_DESCRIPTION_GROUP = 227;

class SelectConnDlg final : public qx::ui::DialogImpl {
  public:
    SelectConnDlg() = default;

    // Runs template 107 of the component's resources (its satellite's when one is loaded)
    // over `parent`: IDOK with the chosen entry's values in the fields below, else IDCANCEL
    // (-1 when the resources carry no template 107).
    INT_PTR DoModal(HWND parent = GetActiveWindow());

    BOOL ProcessWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                              LRESULT& result, DWORD mapId) override;

    // In: the list and the current values; out, after IDOK: the chosen entry's.
    qx::Bstr m_connList;
    int32_t m_type = 0;
    qx::Bstr m_connectionString;
    qx::Bstr m_server;
    qx::Bstr m_database;
    qx::Bstr m_user;
    qx::Bstr m_password;
    qx::Bstr m_charset;
    std::vector<ConnItem> m_entries;
    int32_t m_entryCount = 0;
    int16_t m_preselected = 0;  // the entry that matches the current values

  private:
    LRESULT OnInitDialog();
    void OnOK();
    void OnCancel();
    void OnSelChange();
    void ParseConnList();
    void FillList();
    // The entry that the list's selected item shows, or null when none is selected.
    const ConnItem* SelectedEntry() const;
};
