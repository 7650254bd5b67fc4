// The open-file dialog with which the connection dialog picks a database file: the system's
// open-file record set up once, then run over an owner window.
#pragma once

#include <optional>
#include <string>

#include "platform/msgbox/message_box.h"
#include "platform/msgbox/open_file_name.h"

class OpenFileDlg {
  public:
    // The longest path the dialog hands back, its terminator included: a longer one comes
    // back as a cancel with an empty name.
    static constexpr DWORD kMaxFile = 261;

    // filter: pairs of description and pattern, each NUL-ended, then one more NUL (copied).
    // initialFolder and defaultExtension may be null.
    OpenFileDlg(const OLECHAR* filter, const OLECHAR* initialFolder,
                const OLECHAR* defaultExtension, DWORD flags);
    OpenFileDlg(const OpenFileDlg&) = delete;  // the record points into the object
    OpenFileDlg& operator=(const OpenFileDlg&) = delete;

    // IDOK when the user chose a file (its path in m_fileName), else IDCANCEL.
    INT_PTR DoModal(HWND owner);
    std::u16string FileName() const { return m_fileName; }

    OPENFILENAMEW m_ofn;
    std::u16string m_initialFolder;
    char16_t m_fileName[kMaxFile];

  private:
    void Init(const OLECHAR* filter, const OLECHAR* initialFolder, const OLECHAR* defaultExtension,
              DWORD flags);
    std::u16string filter_;
    std::optional<std::u16string> defaultExtension_;
};
