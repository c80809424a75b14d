// UNICODE (8-bit code page characters -> 16-bit units by table lookup) and WIDESTRING (16-bit text for the
// platform interfaces that want it). The tables are constants: no platform headers here.
#pragma once

#include <cstdint>

#include "core/strings.h"

#define UNICODE_SLOTS 10        // room for ten code pages
#define UNICODE_CODEPAGES 9     // slots 0..8 are filled

class UNICODE {
public:
    struct CHARENTRY {
        uint16_t Byte;       // the byte value
        uint16_t CodePage;   // 0: never filled
        uint16_t Unicode;
    };
    struct CODEPAGEINFO {
        char Name[64];
        int32_t CodePage;
        char IsoName[16];    // "0" where there is none
        uint32_t CharSet;    // the Windows character set number
    };

    CHARENTRY Table[UNICODE_SLOTS][256];
    CODEPAGEINFO CodePages[UNICODE_CODEPAGES];
    int CodePageCount;   // filled descriptors; bounds every search

    UNICODE();
    ~UNICODE();
    UNICODE(const UNICODE&) = delete;
    UNICODE& operator=(const UNICODE&) = delete;

    // An unknown code page is reported and gives '@'; a byte never filled gives 127.
    uint16_t ToUnicode(uint8_t byte, int codepage) const;
    // The slot of the code page (850 is served by 1252), or -1.
    int FindCodePage(int codepage) const;
};

// The shared instance, made on first use (safe when that happens on several threads at once).
UNICODE* SharedUnicode();
// Destroys the shared instance if it exists and clears it; a later SharedUnicode builds it again.
void ReleaseUnicode();

// 16-bit text converted byte by byte from 8-bit text of a code page. Str carries STRINGFLAG_WIDE; its
// StrLen counts bytes (two per unit). A null text gives an empty wide text.
class WIDESTRING {
public:
    STRING Str;

    // length -1 (or any negative value): all of the text up to its terminating zero.
    WIDESTRING(const char* text, STRING_SIZE_T length = -1, int codepage = STRING_DEFAULT_CODEPAGE);
    virtual ~WIDESTRING();
    WIDESTRING(const WIDESTRING&) = delete;
    WIDESTRING& operator=(const WIDESTRING&) = delete;

    // The units, zero-terminated; never null.
    const uint16_t* Units() const;
    // Count of 16-bit units.
    int Length() const { return Str.StrLen / 2; }
};
