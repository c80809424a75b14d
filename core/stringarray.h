// STRINGARRAY: the STRING list that splits texts and reads text files line by line.
// Pure code: no platform headers.
#pragma once

#include "core/dynarray.h"

// Compare flags
#define STRINGARRAY_CMP_NUMERIC 0x1   // ToInt(a) - ToInt(b)
#define STRINGARRAY_CMP_NOCASE 0x10   // case-insensitive text comparison

class STRINGARRAY : public DYNARRAY {
public:
    explicit STRINGARRAY(int32_t capacity = 64);
    // Every separator byte and the end of the text end an item, empty items included;
    // a null source gives an empty array.
    STRINGARRAY(const STRING& source, const char* separators, int32_t capacity = 64);
    STRINGARRAY(const STRINGARRAY& other);
    STRINGARRAY& operator=(const STRINGARRAY& other);
    ~STRINGARRAY() override;

    // Reads a text file line by line, inserting the lines at 0, 1, 2, ... ahead of the
    // items already held; with unescape, backslash escapes are decoded. Returns the line count.
    int Load(const char* path, bool unescape = false);

    int Compare(const STRING* a, const STRING* b, int flags) override;
};
