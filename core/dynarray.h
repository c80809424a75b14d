// DYNARRAY: the growable list of owned STRING copies, guarded by its own recursive lock.
// Pure code: no platform headers.
#pragma once

#include "core/strings.h"

#include <mutex>

class DYNARRAY {
public:
    char TypeName[32];                   // "STRINGARRAY", "HASH-KEYS", "HASH-VALUES"; zero for a plain DYNARRAY
    std::recursive_timed_mutex* pLock;   // owned; the holding thread may take it again
    STRING** ppItems;                    // MaxItems slots; slots at and above ItemCount are null
    int32_t ItemCount;
    int32_t MaxItems;
    int32_t GrowBy;                      // capacity increment when full

    // growby -1: the same as the initial capacity.
    explicit DYNARRAY(int32_t maxitems = 64, int32_t growby = -1);
    DYNARRAY(const DYNARRAY& other);
    DYNARRAY& operator=(const DYNARRAY& other);
    virtual int Compare(const STRING* a, const STRING* b, int flags);
    virtual ~DYNARRAY();

    int32_t Count() const { return ItemCount; }
    // Null (and an assertion) when index is out of range.
    STRING* GetItem(int32_t index);
    // Inserts a copy of item at pos; returns pos, or -1 when nothing was inserted.
    int32_t InsertItem(int32_t pos, const STRING& item);
    // Appends a copy of item; returns its position.
    int32_t Add(const STRING& item);
    void DeleteItem(int32_t pos);
    // Empties the array; the capacity stays.
    void DeleteAllItems();
    // Empties the array and frees the slots; the next insertion allocates GrowBy slots.
    void DeleteAll();
    void Swap(int32_t pos1, int32_t pos2);

    // For sequences of calls that must be atomic. timeout in ms, -1 for no limit.
    bool Lock(int timeout = -1);
    void Unlock();

    // The diagnostic name shown in assertion reports (at most 31 characters).
    void SetTypeName(const char* name);

private:
    void InitEmpty(int32_t maxitems, int32_t growby);
    void CopyItemsFrom(DYNARRAY& other);
};
