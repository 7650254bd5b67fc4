// The open-file dialog's record, set up once and run over an owner.
#include "dialogs/open_file_dlg.h"

#include <cstring>

#include "core/module/module.h"

namespace {

// The filter's characters up to and with the NUL that ends its list.
std::u16string FilterList(const OLECHAR* filter) {
    // Copies a list with embedded NULs, which an ordinary string copy would cut at the first one.
    // "A\0*.a\0\0" gives 7 characters, both final NULs included. The test for p == filter lets an
    // empty filter end at once and keeps p[-1] from reading before the start.
    std::u16string list;
    if (filter == nullptr) return list;
    for (const OLECHAR* p = filter;; ++p) {
        list.push_back(*p);
        if (*p == 0 && (p == filter || p[-1] == 0)) break;
    }
    return list;
}

}  // namespace

OpenFileDlg::OpenFileDlg(const OLECHAR* filter, const OLECHAR* initialFolder,
                         const OLECHAR* defaultExtension, DWORD flags) {
    Init(filter, initialFolder, defaultExtension, flags);
}

void OpenFileDlg::Init(const OLECHAR* filter, const OLECHAR* initialFolder,
                       const OLECHAR* defaultExtension, DWORD flags) {
    // Zeroing comes first, so that fields not set below mean "not used" to the system.
    std::memset(&m_ofn, 0, sizeof m_ofn);
    m_ofn.lStructSize = OPENFILENAME_SIZE_VERSION_400W;
    m_ofn.hInstance = Module().ModuleInstance();
    filter_ = FilterList(filter);
    m_ofn.lpstrFilter = filter != nullptr ? filter_.c_str() : nullptr;
    m_initialFolder = initialFolder != nullptr ? initialFolder : u"";
    m_ofn.lpstrInitialDir = m_initialFolder.c_str();
    // The system reads this buffer as the initial file name, so it has to start as an empty
    // string.
    m_fileName[0] = 0;
    m_ofn.lpstrFile = m_fileName;
    m_ofn.nMaxFile = kMaxFile;
    m_ofn.Flags = flags;
    // The optional tells "no extension given" from an empty one: the first passes null, and the
    // system then appends nothing.
    if (defaultExtension != nullptr) defaultExtension_ = defaultExtension;
    m_ofn.lpstrDefExt = defaultExtension_ ? defaultExtension_->c_str() : nullptr;
}

INT_PTR OpenFileDlg::DoModal(HWND owner) {
    m_ofn.hwndOwner = owner;
    return GetOpenFileNameW(&m_ofn) ? IDOK : IDCANCEL;
}
