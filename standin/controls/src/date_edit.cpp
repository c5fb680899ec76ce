// The date edit control and the library's ordinal table.
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "cvn/byte_fields.hpp"
#include "cvn/winui/window.hpp"
#include "pics32.h"

namespace {

using namespace cvn::winui;

// Process-wide, as the library's own: the date new controls start at and
// the initialisation count. Used on the window system's thread only.
struct Library {
    // Year 0 stands for the clock's date; only the year is tested, so month and day count for
    // nothing while it is 0.
    int year = 0, month = 0, day = 0;
    int init_calls = 0;
};

Library& lib() {
    static Library l;
    return l;
}

// These defaults apply until PicsDateSetSettings has run on the window. Index 0 is the day, 1 the
// month and 2 the year, the same order as kProps; positions count from 1.
struct Settings {
    char pad = '0';
    char separator = '/';
    int position[3] = {1, 2, 3};  // day, month, year
    bool shown[3] = {true, true, true};
};

constexpr const char* kProps[] = {"PicsDay", "PicsMonth", "PicsYear"};

Settings settings_of(Hwnd w) {
    Settings s;
    // The separate PicsSet mark is needed because a stored pad of 0 is a real setting (no padding)
    // and must not be taken for missing settings.
    if (get_prop(w, "PicsSet") == 0) return s;
    s.pad = static_cast<char>(get_prop(w, "PicsPad"));
    s.separator = static_cast<char>(get_prop(w, "PicsSep"));
    for (int i = 0; i < 3; ++i) {
        s.shown[i] = get_prop(w, ("PicsShown" + std::to_string(i)).c_str()) != 0;
        s.position[i] = static_cast<int>(get_prop(w, ("PicsPos" + std::to_string(i)).c_str()));
    }
    return s;
}

// Builds the text from the stored date. For 5 March 2024 the defaults give "05/03/2024"; with day
// position 2 and month position 1 it is "03/05/2024". The year is never padded.
std::string format(Hwnd w) {
    const Settings s = settings_of(w);
    std::string parts[3];
    for (int i = 0; i < 3; ++i) {
        const long v = static_cast<long>(get_prop(w, kProps[i]));
        char buf[16];
        if (i < 2 && s.pad == '0')
            std::snprintf(buf, sizeof buf, "%02ld", v);
        else
            std::snprintf(buf, sizeof buf, "%ld", v);
        if (s.shown[i] && s.position[i] >= 1 && s.position[i] <= 3) parts[s.position[i] - 1] = buf;
    }
    std::string out;
    for (int p = 0; p < 3; ++p) {
        // Hidden or misplaced parts leave an empty slot. Skipping it keeps separators strictly
        // between parts: with the month hidden, the result is "05/2024".
        if (parts[p].empty()) continue;
        if (!out.empty()) out += s.separator;
        out += parts[p];
    }
    return out;
}

bool valid_date(int y, int m, int d) {
    // February is listed with 29 days, so the leap year test below has the last word: 29 February
    // passes for 2000 and fails for 1900. The month range is checked before it indexes the table.
    static const int days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1 || d > days[m - 1]) return false;
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return !(m == 2 && d == 29 && !leap);
}

// Reads a date typed in the control's layout; false when it is not one.
bool parse(Hwnd w, const char* text, int out[3]) {
    const Settings s = settings_of(w);
    int fields[3] = {0, 0, 0};
    int n = 0;
    const char* p = text;
    while (*p != '\0' && n < 3) {
        if (*p < '0' || *p > '9') return false;
        // At most five digits are read per field, so v stays at or below 99999 and cannot
        // overflow.
        int v = 0;
        int digits = 0;
        while (*p >= '0' && *p <= '9' && digits < 5) v = v * 10 + (*p++ - '0'), ++digits;
        fields[n++] = v;
        if (*p == s.separator)
            ++p;
        else if (*p != '\0')
            return false;
    }
    if (n != 3) return false;
    // Turns typed order into day, month, year. With day position 2 and month position 1,
    // "3/5/2024" gives fields 3, 5, 2024, so out becomes 5, 3, 2024.
    for (int i = 0; i < 3; ++i) {
        if (s.position[i] < 1 || s.position[i] > 3) return false;
        out[i] = fields[s.position[i] - 1];
    }
    return valid_date(out[2], out[1], out[0]);
}

// The properties must be stored before format reads them. The text goes straight to
// def_window_proc, because sending it through date_proc would parse it and call set_date again
// without end.
void set_date(Hwnd w, int d, int m, int y) {
    set_prop(w, kProps[0], d);
    set_prop(w, kProps[1], m);
    set_prop(w, kProps[2], y);
    def_window_proc(w, WM_SETTEXT, 0, reinterpret_cast<LParam>(format(w).c_str()));
}

LResult date_proc(Hwnd w, std::uint32_t msg, WParam wp, LParam lp) {
    switch (msg) {
        case WM_CREATE: {
            Library& l = lib();
            int y = l.year, m = l.month, d = l.day;
            if (y == 0) {
                const std::time_t now = std::time(nullptr);
                std::tm tm{};
                localtime_r(&now, &tm);
                // tm_year counts from 1900 and tm_mon from 0.
                y = tm.tm_year + 1900;
                m = tm.tm_mon + 1;
                d = tm.tm_mday;
            }
            set_date(w, d, m, y);
            return 0;
        }
        case WM_SETTEXT: {
            int v[3];
            // Unreadable text is answered with 0 and not passed on, so both the shown text and the
            // stored date stay as they were.
            if (lp == 0 || !parse(w, reinterpret_cast<const char*>(lp), v)) return 0;
            set_date(w, v[0], v[1], v[2]);
            return 1;
        }
        default:
            return def_window_proc(w, msg, wp, lp);
    }
}

// Gives null for a dead window or one of another class, which the exported entries turn into the
// answer 0.
Hwnd control(void* window) {
    const Hwnd w = static_cast<Hwnd>(window);
    return is_window(w) && class_name(w) == PICS32_DATE_CLASS ? w : nullptr;
}

}  // namespace

namespace {

// Runs from Pics32Initialize and after resets, so it must tolerate a class that is already
// registered.
void register_date_class() {
    if (!class_registered(PICS32_DATE_CLASS))
        register_class({PICS32_DATE_CLASS, &date_proc, CS_GLOBALCLASS, 0});
}

}  // namespace

PICS32_API int32_t Pics32Initialize(void) {
    ++lib().init_calls;
    register_date_class();
    // The class comes back after the window system is reset, as it does
    // for a library that stays loaded.
    add_reset_callback(register_date_class);
    return 1;
}

// The caller must supply the full 48 bytes: the last read is the year position, at 28 + 8 * 2 = 44
// to 47.
PICS32_API int32_t PicsDateSetSettings(void* window, const uint8_t* settings) {
    const Hwnd w = control(window);
    if (w == nullptr || settings == nullptr) return 0;
    set_prop(w, "PicsSet", 1);
    set_prop(w, "PicsPad", settings[0]);
    set_prop(w, "PicsSep", settings[20]);
    for (int i = 0; i < 3; ++i) {
        set_prop(w, ("PicsShown" + std::to_string(i)).c_str(),
                 cvn::load_le<std::uint32_t>(settings + 24 + 8 * i) != 0);
        // Positions are stored unchecked; format leaves out a part outside 1 to 3, and parse
        // refuses to read any date while one is.
        set_prop(w, ("PicsPos" + std::to_string(i)).c_str(),
                 static_cast<std::intptr_t>(cvn::load_le<std::uint32_t>(settings + 28 + 8 * i)));
    }
    // Shows the unchanged date in the new layout, bypassing date_proc for the same reason as
    // set_date.
    def_window_proc(w, WM_SETTEXT, 0, reinterpret_cast<LParam>(format(w).c_str()));
    return 1;
}

PICS32_API int32_t PicsDateGetDay(void* window) {
    const Hwnd w = control(window);
    return w ? static_cast<int32_t>(get_prop(w, kProps[0])) : 0;
}

PICS32_API int32_t PicsDateGetMonth(void* window) {
    const Hwnd w = control(window);
    return w ? static_cast<int32_t>(get_prop(w, kProps[1])) : 0;
}

PICS32_API int32_t PicsDateGetYear(void* window) {
    const Hwnd w = control(window);
    return w ? static_cast<int32_t>(get_prop(w, kProps[2])) : 0;
}

// The caller must cast the answer to the entry's real function type before calling it.
PICS32_API void* Pics32Ordinal(int32_t ordinal) {
    struct Entry {
        int32_t ordinal;
        void* entry;
    };
    static const Entry table[] = {
        {33, reinterpret_cast<void*>(&PicsDateGetDay)},
        {110, reinterpret_cast<void*>(&PicsDateGetYear)},
        {187, reinterpret_cast<void*>(&Pics32Initialize)},
        {196, reinterpret_cast<void*>(&PicsDateSetSettings)},
        {228, reinterpret_cast<void*>(&PicsDateGetMonth)},
    };
    for (const Entry& e : table)
        if (e.ordinal == ordinal) return e.entry;
    return nullptr;
}

PICS32_API void Pics32SetToday(int32_t year, int32_t month, int32_t day) {
    // The whole record is replaced, so the call count is carried over by hand. Controls that
    // already exist keep their date, since only WM_CREATE reads this one.
    lib() = Library{year, month, day, lib().init_calls};
}

PICS32_API int32_t Pics32InitializeCalls(void) {
    return lib().init_calls;
}
