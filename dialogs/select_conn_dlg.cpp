// The choose-connection dialog's handlers: parse the list, fill and preselect, show the
// description, hand the chosen entry back.
#include "dialogs/select_conn_dlg.h"

#include "core/module/module.h"

namespace {

bool Same(const qx::Bstr& a, const qx::Bstr& b) {
    return a.view() == b.view();  // a null string and an empty one read alike
}

}  // namespace

// Supplies the module and template, so callers give at most a parent. The result is the value
// passed to EndDialog, IDOK or IDCANCEL.
INT_PTR SelectConnDlg::DoModal(HWND parent) {
    return DialogImpl::DoModal(Module().ResourceInstance(), IDD_SELECT_CONN, parent);
}

BOOL SelectConnDlg::ProcessWindowMessage(HWND /*window*/, UINT message, WPARAM wParam,
                                         LPARAM /*lParam*/, LRESULT& result, DWORD /*mapId*/) {
    switch (message) {
        case WM_INITDIALOG:
            result = OnInitDialog();
            return TRUE;
        case WM_COMMAND:
            // The notification code is not checked for these two ids, so Enter and Esc, which the
            // dialog manager sends as IDOK and IDCANCEL, work like the buttons.
            if (LOWORD(wParam) == IDOK) {
                OnOK();
                return TRUE;
            }
            if (LOWORD(wParam) == IDCANCEL) {
                OnCancel();
                return TRUE;
            }
            if (LOWORD(wParam) == IDC_CONN_LIST && HIWORD(wParam) == LBN_SELCHANGE) {
                OnSelChange();
                return TRUE;
            }
            return FALSE;
        default:
            return FALSE;
    }
}

LRESULT SelectConnDlg::OnInitDialog() {
    // Parsing comes first because FillList needs both the entries and the index of the preselected
    // one.
    ParseConnList();
    FillList();
    return TRUE;  // the default focus stays
}

void SelectConnDlg::ParseConnList() {
    m_entries = ParseProjectDbList(m_connList.get());
    m_entryCount = static_cast<int32_t>(m_entries.size());
    for (size_t i = 0; i < m_entries.size(); ++i) {
        const ConnItem& entry = m_entries[i];
        // Name and description take no part in the comparison, so the entry is recognised by its
        // connection values alone.
        if (entry.type == m_type && Same(entry.connectionString, m_connectionString) &&
            Same(entry.server, m_server) && Same(entry.database, m_database) &&
            Same(entry.user, m_user) && Same(entry.password, m_password))
            m_preselected = static_cast<int16_t>(i);  // a later match replaces an earlier one
    }
}

void SelectConnDlg::FillList() {
    const HWND list = GetDlgItem(IDC_CONN_LIST);
    SendMessageW(list, LB_RESETCONTENT, 0, 0);
    LRESULT preselectedItem = 0;  // the first item when the preselected entry is not shown
    for (size_t i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].name.empty()) continue;
        const LRESULT item =
            SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(m_entries[i].name.get()));
        // An item's position can differ from its entry's index, since unnamed entries are left out
        // and a list box may sort. With entries "A", "" and "B", "B" is item 1 but carries index
        // 2, which SelectedEntry reads back.
        SendMessageW(list, LB_SETITEMDATA, static_cast<WPARAM>(item), static_cast<LPARAM>(i));
        if (static_cast<int>(i) == m_preselected) preselectedItem = item;
    }
    if (m_entryCount == 0) return;
    SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(preselectedItem), 0);
    // LB_SETCURSEL sends no LBN_SELCHANGE, so the description is shown by a direct call.
    OnSelChange();
}

// Goes from the selected item through its item data to the entry; null when nothing is selected or
// the index is out of range. The pointer leads into m_entries and holds until that vector is
// filled again.
const ConnItem* SelectConnDlg::SelectedEntry() const {
    const HWND list = GetDlgItem(IDC_CONN_LIST);
    const LRESULT item = SendMessageW(list, LB_GETCURSEL, 0, 0);
    if (item == LB_ERR) return nullptr;
    const LRESULT index = SendMessageW(list, LB_GETITEMDATA, static_cast<WPARAM>(item), 0);
    if (index < 0 || static_cast<size_t>(index) >= m_entries.size()) return nullptr;
    return &m_entries[static_cast<size_t>(index)];
}

void SelectConnDlg::OnSelChange() {
    if (const ConnItem* entry = SelectedEntry())
        SetDlgItemTextW(m_hWnd, IDC_CONN_DESCRIPTION, entry->description.get());
}

void SelectConnDlg::OnOK() {
    const ConnItem* entry = SelectedEntry();
    // With nothing selected, OK ends as a cancel, so the caller does not copy values that were not
    // chosen.
    if (entry == nullptr) {
        EndDialog(IDCANCEL);
        return;
    }
    // The members that brought in the current connection now carry the chosen one back, and the
    // caller reads them after IDOK. A cancel leaves them as they came.
    m_type = entry->type;
    m_connectionString = entry->connectionString;
    m_server = entry->server;
    m_database = entry->database;
    m_user = entry->user;
    m_password = entry->password;
    EndDialog(IDOK);
}

void SelectConnDlg::OnCancel() {
    EndDialog(IDCANCEL);
}
