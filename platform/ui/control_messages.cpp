// The messages of controls: texts, and the items and selection of list and combo boxes, with
// the values and error results that Windows gives them.
#include <algorithm>

#include "platform/ui/window_api.h"
#include "platform/ui/window_model.h"

namespace qx::ui::model {
namespace {

// A null pointer reads as empty text, so WM_SETTEXT with null clears a control. The view borrows
// the sender's buffer, so whatever is kept has to be copied.
std::u16string_view TextAt(LPARAM lParam) {
    const auto* text = reinterpret_cast<LPCWSTR>(lParam);
    return text != nullptr ? std::u16string_view(text) : std::u16string_view();
}

// Copies at most max - 1 characters and a terminator; the characters copied.
LRESULT CopyOut(std::u16string_view text, WPARAM max, LPARAM lParam) {
    auto* out = reinterpret_cast<LPWSTR>(lParam);
    // max counts the terminator, and being unsigned, max - 1 would wrap for 0, hence this test
    // first. A 5-character text with max 4 copies 3 characters and returns 3.
    if (out == nullptr || max == 0) return 0;
    const size_t n = std::min<size_t>(text.size(), max - 1);
    std::copy_n(text.data(), n, out);
    out[n] = 0;
    return static_cast<LRESULT>(n);
}

// Folds ASCII letters only, to upper case; accented letters compare by their exact code.
char16_t Fold(char16_t c) {
    return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - (u'a' - u'A')) : c;
}

// Case-insensitive order of list items, as sorted list and combo boxes keep them.
bool Before(std::u16string_view a, std::u16string_view b) {
    // Compares folded UTF-16 code units, not by locale. As folding goes to upper case, "_" (0x5F)
    // sorts after "z", which counts as "Z" (0x5A).
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char16_t x, char16_t y) { return Fold(x) < Fold(y); });
}

bool SameText(std::u16string_view a, std::u16string_view b) {
    // The size test must come first: std::equal takes no end for b and would run past a shorter
    // one.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [](char16_t x, char16_t y) { return Fold(x) == Fold(y); });
}

bool Sorted(const Window& box) {
    // Each kind has its own sort flag, so the kind decides which bit to test.
    return box.kind == Kind::ListBox ? (box.style & LBS_SORT) != 0 : (box.style & CBS_SORT) != 0;
}

bool DropDownList(const Window& box) {
    // The low two bits hold one type number, not separate flags. CBS_DROPDOWNLIST is 3, so both
    // bits must be set; CBS_DROPDOWN (2) must not match.
    return box.kind == Kind::ComboBox && (box.style & 0x3) == CBS_DROPDOWNLIST;
}

// index must be -1 or a valid item, as it is not checked here. A combo box also takes over the
// item's text, or empties its own for -1, before the view is told.
void SetSelection(Window& box, int index) {
    box.selection = index;
    if (box.kind == Kind::ComboBox) {
        box.text = index >= 0 ? box.items[static_cast<size_t>(index)].text : std::u16string();
        Tell(box, &DialogView::TextChanged);
    }
    Tell(box, &DialogView::SelectionChanged);
}

LRESULT Insert(Window& box, WPARAM at, LPARAM lParam, bool sortable) {
    const int count = static_cast<int>(box.items.size());
    // Going through the signed type turns a WPARAM of all ones back into -1, the append position.
    int index = static_cast<int>(static_cast<intptr_t>(at));
    std::u16string text(TextAt(lParam));
    if (sortable && Sorted(box)) {
        // upper_bound puts a text after its equals, so equal items keep their order of arrival:
        // adding "pear" to "Apple", "Pear", "Plum" gives index 2.
        const auto place = std::upper_bound(
            box.items.begin(), box.items.end(), text,
            [](const std::u16string& t, const Item& item) { return Before(t, item.text); });
        index = static_cast<int>(place - box.items.begin());
    } else if (index == -1) {
        index = count;
    } else if (index < 0 || index > count) {
        return LB_ERR;
    }
    box.items.insert(box.items.begin() + index, Item{std::move(text), 0});
    // Keeps the same item selected as it moves down: with item 2 selected, inserting at 1 makes it
    // 3. No selection (-1) stays -1, since index is at least 0 here.
    if (box.selection >= index) ++box.selection;
    Tell(box, &DialogView::ItemsChanged);
    return index;
}

LRESULT Delete(Window& box, WPARAM at) {
    const auto index = static_cast<intptr_t>(at);
    if (index < 0 || index >= static_cast<intptr_t>(box.items.size())) return LB_ERR;
    box.items.erase(box.items.begin() + index);
    // A deleted selection is cleared, and one further down follows its item: deleting 1 with 3
    // selected leaves 2.
    if (box.selection == index)
        box.selection = -1;
    else if (box.selection > index)
        --box.selection;
    Tell(box, &DialogView::ItemsChanged);
    // The answer is the number of items left, not an index.
    return static_cast<LRESULT>(box.items.size());
}

LRESULT FindExact(const Window& box, WPARAM start, LPARAM lParam) {
    const std::u16string_view sought = TextAt(lParam);
    const size_t count = box.items.size();
    const auto from = static_cast<intptr_t>(start);
    // After `start`, wrapping round to it; from the top when start is -1.
    const size_t first =
        from < 0 || from >= static_cast<intptr_t>(count) ? 0 : static_cast<size_t>(from) + 1;
    // With 3 items and start 1 the order is 2, 0, 1, so the start item is tried last. An empty box
    // never enters the loop, so there is no modulo by zero.
    for (size_t k = 0; k < count; ++k) {
        const size_t i = (first + k) % count;
        if (SameText(box.items[i].text, sought)) return static_cast<LRESULT>(i);
    }
    return LB_ERR;
}

// A message of a list box, or of a combo box in its LB_ form; false when it is none of them.
bool ItemMessage(Window& box, UINT listMessage, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    // Read as signed, so -1 fails the range test instead of passing as a huge index.
    const auto index = static_cast<intptr_t>(wParam);
    const bool inRange = index >= 0 && index < static_cast<intptr_t>(box.items.size());
    switch (listMessage) {
        // Passes -1, which appends unless the box is sorted.
        case LB_ADDSTRING:
            *result = Insert(box, static_cast<WPARAM>(-1), lParam, true);
            return true;
        // Uses the position given, even in a sorted box.
        case LB_INSERTSTRING:
            *result = Insert(box, wParam, lParam, false);
            return true;
        case LB_DELETESTRING:
            *result = Delete(box, wParam);
            return true;
        case LB_RESETCONTENT:
            // Sets the fields directly rather than through SetSelection, so the view hears of
            // changed items, not of a changed selection.
            box.items.clear();
            box.selection = -1;
            if (box.kind == Kind::ComboBox) {
                box.text.clear();
                Tell(box, &DialogView::TextChanged);
            }
            Tell(box, &DialogView::ItemsChanged);
            *result = LB_OKAY;
            return true;
        case LB_SETCURSEL:
            // Out of range, or -1, clears the selection and answers LB_ERR.
            SetSelection(box, inRange ? static_cast<int>(index) : -1);
            *result = inRange ? index : LB_ERR;
            return true;
        // Without a selection this answers -1, the same value as LB_ERR.
        case LB_GETCURSEL:
            *result = box.selection;
            return true;
        case LB_GETTEXT:  // as on Windows, the buffer must hold LB_GETTEXTLEN + 1 characters
            if (!inRange) {
                *result = LB_ERR;
            } else {
                const std::u16string& text = box.items[static_cast<size_t>(index)].text;
                auto* out = reinterpret_cast<LPWSTR>(lParam);
                // The + 1 copies the terminator, which the returned length leaves out.
                if (out != nullptr) std::copy(text.c_str(), text.c_str() + text.size() + 1, out);
                *result = static_cast<LRESULT>(text.size());
            }
            return true;
        case LB_GETTEXTLEN:
            *result = inRange
                          ? static_cast<LRESULT>(box.items[static_cast<size_t>(index)].text.size())
                          : LB_ERR;
            return true;
        case LB_GETCOUNT:
            *result = static_cast<LRESULT>(box.items.size());
            return true;
        // Items start with data 0. A stored -1 can't be told from LB_ERR by the answer alone.
        case LB_GETITEMDATA:
            *result = inRange ? box.items[static_cast<size_t>(index)].data : LB_ERR;
            return true;
        case LB_SETITEMDATA:
            if (inRange) box.items[static_cast<size_t>(index)].data = lParam;
            *result = inRange ? LB_OKAY : LB_ERR;
            return true;
        case LB_FINDSTRINGEXACT:
            *result = FindExact(box, wParam, lParam);
            return true;
        default:
            return false;
    }
}

// The LB_ message that a CB_ message stands for, or 0.
UINT ListFormOf(UINT comboMessage) {
    // Lets combo boxes share ItemMessage; its LB_ERR suits them too, as CB_ERR has the same value,
    // -1.
    switch (comboMessage) {
        case CB_ADDSTRING:
            return LB_ADDSTRING;
        case CB_INSERTSTRING:
            return LB_INSERTSTRING;
        case CB_DELETESTRING:
            return LB_DELETESTRING;
        case CB_RESETCONTENT:
            return LB_RESETCONTENT;
        case CB_SETCURSEL:
            return LB_SETCURSEL;
        case CB_GETCURSEL:
            return LB_GETCURSEL;
        case CB_GETLBTEXT:
            return LB_GETTEXT;
        case CB_GETLBTEXTLEN:
            return LB_GETTEXTLEN;
        case CB_GETCOUNT:
            return LB_GETCOUNT;
        case CB_GETITEMDATA:
            return LB_GETITEMDATA;
        case CB_SETITEMDATA:
            return LB_SETITEMDATA;
        case CB_FINDSTRINGEXACT:
            return LB_FINDSTRINGEXACT;
        default:
            return 0;
    }
}

}  // namespace

// Text messages are handled alike for all kinds, apart from the drop-down list's refusal of
// WM_SETTEXT. Item messages depend on the kind, and whatever nobody handles answers 0.
LRESULT ControlMessage(Window& control, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_SETTEXT:
            if (DropDownList(control)) return CB_ERR;  // its text is its selected item's
            control.text.assign(TextAt(lParam));
            // The new text is stored and the view told before EN_CHANGE goes out, so a handler
            // that reads the text back gets the new one.
            Tell(control, &DialogView::TextChanged);
            // A program's text sets a single-line edit off as typing would; not a multi-line one.
            if (control.kind == Kind::Edit && (control.style & ES_MULTILINE) == 0)
                Notify(control, EN_CHANGE);
            return TRUE;
        case WM_GETTEXT:
            return CopyOut(control.text, wParam, lParam);
        case WM_GETTEXTLENGTH:
            return static_cast<LRESULT>(control.text.size());
        default:
            break;
    }
    LRESULT result = 0;
    if (control.kind == Kind::ListBox && ItemMessage(control, message, wParam, lParam, &result))
        return result;
    if (control.kind == Kind::ComboBox) {
        // An LB_ message sent straight to a combo box has no list form here and ends in the 0
        // below.
        const UINT listForm = ListFormOf(message);
        if (listForm != 0 && ItemMessage(control, listForm, wParam, lParam, &result)) return result;
    }
    return 0;
}

}  // namespace qx::ui::model
