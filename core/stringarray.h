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

// HASH: a key=value table read from a text file ("setup.cfg"). Keys stay sorted ascending,
// ignoring the case of ASCII letters; equal keys are all kept, in file order; reading a missing
// key inserts it with a null value.
//
// Text format, one line at a time (lines end at LF):
//   empty lines, lines beginning with "//", and lines beginning with "#" are skipped, except
//   "#Handle=n" (sets Handle) and "#Key=text" (sets Key), in either case;
//   every other line is key=value: the key is everything before the first "=", untrimmed, the
//   value everything behind it; a value "={{...}}" is base64, any other value is unescaped.
class HASH {
public:
    int32_t Handle;       // from a "#Handle=" line; 0 otherwise
    STRINGARRAY Keys;     // "HASH-KEYS": sorted, stable for equal keys
    STRINGARRAY Values;   // "HASH-VALUES": Values[i] belongs to Keys[i]
    int32_t LockTable;    // when not zero, inserting a key breaks a contract
    STRING Key;           // from a "#Key=" line; null otherwise

    HASH();
    // Parses the text as a key=value file.
    explicit HASH(const STRING& text);
    HASH(const HASH& other);
    HASH(HASH&& other) noexcept;
    HASH& operator=(const HASH& other);
    HASH& operator=(HASH&& other) noexcept;
    virtual ~HASH();

    // Reads the file in text mode and replaces the table; false (and nothing changed) when the
    // file cannot be read.
    bool Load(const char* path);
    // The value of the first entry whose key equals key, ignoring case. A missing key is inserted
    // in order with a null value. The reference may be assigned through; it stays valid until the
    // entry is removed or the table replaced.
    STRING& Get(const char* key);
    // Position of the first entry with that key, or -1.
    int IndexOf(const char* key);
    bool HasKey(const char* key) { return IndexOf(key) != -1; }
    // Deletes the first entry with that key; false when there was none.
    bool Remove(const char* key);
    // Restores the order of the keys, keeping equal keys in their present order.
    void Sort();
    // A copy of the keys.
    STRINGARRAY GetKeys();
    int32_t Count() const { return Keys.Count(); }

private:
    void Parse(const STRING& text);
    // First position whose key is not smaller than key; the caller holds the keys' lock.
    int32_t LowerBound(const char* key, bool* found);
    void Adopt(HASH& from);
};
