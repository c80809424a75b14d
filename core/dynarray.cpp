// DYNARRAY: the growable list of owned STRING copies.
#include "core/dynarray.h"

#include "frame/orvex.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

// Reports a failed condition with the place of use. Each use is followed by a fallback for the
// case that Assert returns.
#define FAIL_TEXT(text, info) Assert(0, (text), __FILE__, __LINE__, (info), 0)

namespace {

// Holds the array's lock for one operation.
class ARRAYLOCK {
public:
    // Accepts null, so an array whose mutex could not be allocated still works, without locking.
    explicit ARRAYLOCK(std::recursive_timed_mutex* m) : M(m)
    {
        if (M)
            M->lock();
    }
    ~ARRAYLOCK()
    {
        if (M)
            M->unlock();
    }
    ARRAYLOCK(const ARRAYLOCK&) = delete;
    ARRAYLOCK& operator=(const ARRAYLOCK&) = delete;

private:
    std::recursive_timed_mutex* M;
};

// Keeps the slot block below 512 MB: 67,108,863 slots with 8-byte pointers, 134,217,727 with
// 4-byte ones.
const int32_t kMaxSlots = 0x1FFFFFFF / int32_t(sizeof(STRING*));

// The zeroed memory matters: DeleteAll deletes every slot up to MaxItems and relies on unused ones
// being null. The block must be released with std::free.
STRING** AllocSlots(int32_t count)
{
    if (count <= 0 || count > kMaxSlots)
        return nullptr;
    return static_cast<STRING**>(std::calloc(size_t(count), sizeof(STRING*)));
}

}  // namespace

// Overwrites the fields without freeing anything, so it is for constructors only; on a live array
// it would lose the slots and the mutex.
void DYNARRAY::InitEmpty(int32_t maxitems, int32_t growby)
{
    std::memset(TypeName, 0, sizeof(TypeName));
    ppItems = nullptr;
    ItemCount = 0;
    MaxItems = maxitems > 0 ? maxitems : 0;
    // With (64, -1) the increment is 64. With (0, -1) it is 0, and InsertItem then falls back to
    // its own growth step.
    GrowBy = growby == -1 ? maxitems : growby;
    pLock = new (std::nothrow) std::recursive_timed_mutex;
    if (!pLock)
        FAIL_TEXT("pLock", nullptr);
}

DYNARRAY::DYNARRAY(int32_t maxitems, int32_t growby)
{
    InitEmpty(maxitems, growby);
    ARRAYLOCK guard(pLock);
    if (MaxItems > 0) {
        ppItems = AllocSlots(MaxItems);
        if (!ppItems) {
            FAIL_TEXT("this->ppItems", nullptr);
            // Keeps the capacity in step with the missing block, so that the first insertion
            // allocates one.
            MaxItems = 0;
        }
    }
}

void DYNARRAY::CopyItemsFrom(DYNARRAY& other)
{
    // Only the source is locked: this array is still being constructed and no other thread knows
    // it.
    ARRAYLOCK guard(other.pLock);
    GrowBy = other.GrowBy;
    int32_t slots = other.MaxItems > other.ItemCount ? other.MaxItems : other.ItemCount;
    if (slots <= 0)
        return;
    ppItems = AllocSlots(slots);
    if (!ppItems) {
        FAIL_TEXT("this->ppItems", nullptr);
        return;
    }
    MaxItems = slots;
    for (int32_t i = 0; i < other.ItemCount; ++i) {
        const STRING* src = other.ppItems[i];
        // A null slot in the source becomes an empty STRING, so the copied items are all non-null.
        ppItems[i] = src ? new (std::nothrow) STRING(*src) : new (std::nothrow) STRING();
        if (!ppItems[i]) {
            FAIL_TEXT("this->ppItems", "out of memory copying items");
            break;
        }
        // Counted one by one, so that after running out of memory the copy holds exactly the items
        // made so far.
        ItemCount = i + 1;
    }
}

DYNARRAY::DYNARRAY(const DYNARRAY& other)
{
    InitEmpty(0, other.GrowBy);
    std::memcpy(TypeName, other.TypeName, sizeof(TypeName));
    CopyItemsFrom(const_cast<DYNARRAY&>(other));
}

DYNARRAY& DYNARRAY::operator=(const DYNARRAY& other)
{
    if (this == &other)
        return *this;
    // Copy under the source's lock first, then swap in under our own: never both locks at once.
    DYNARRAY copy(other);
    ARRAYLOCK guard(pLock);
    DeleteAll();
    ppItems = copy.ppItems;
    ItemCount = copy.ItemCount;
    MaxItems = copy.MaxItems;
    GrowBy = copy.GrowBy;
    // Its slots belong to this array now; without the reset the destructor of copy would free
    // them. The mutex and TypeName of this array stay its own.
    copy.ppItems = nullptr;
    copy.ItemCount = 0;
    copy.MaxItems = 0;
    return *this;
}

DYNARRAY::~DYNARRAY()
{
    // DeleteAll has given the mutex back when it returns, so it can be deleted next. No other
    // thread may still be using the array.
    DeleteAll();
    delete pLock;
    pLock = nullptr;
}

// The base class defines no order; a derived class that wants items compared must override this.
int DYNARRAY::Compare(const STRING* a, const STRING* b, int flags)
{
    FAIL_TEXT("FALSE", "DYNARRAY::Compare");
    return 0;
}

// The pointer still belongs to the array and the lock is released on return. Growing or shifting
// moves only slots, so the pointer lasts until its item is deleted; threads sharing the array hold
// Lock while they use it.
STRING* DYNARRAY::GetItem(int32_t index)
{
    ARRAYLOCK guard(pLock);
    if (index < 0 || index >= MaxItems || index >= ItemCount) {
        char info[160];
        std::snprintf(info, sizeof(info), "i= %d, max= %d, count= %d, type= %s, this= %08x", int(index),
                      int(MaxItems), int(ItemCount), TypeName, unsigned(uintptr_t(this)));
        FAIL_TEXT("FALSE", info);
        return nullptr;
    }
    return ppItems[index];
}

int32_t DYNARRAY::InsertItem(int32_t pos, const STRING& item)
{
    ARRAYLOCK guard(pLock);
    if (!(pos >= 0 && pos <= ItemCount)) {
        char info[48];
        std::snprintf(info, sizeof(info), "%d/%d", int(pos), int(ItemCount));
        FAIL_TEXT("pos>=0 && pos<=this->ItemCount", info);
        return -1;
    }
    if (ItemCount >= MaxItems) {
        // A full array of 64 with GrowBy 64 goes to 128. The sum is made in 64 bits so that it
        // cannot overflow before the limit is checked.
        long long newmax = (long long)MaxItems + GrowBy;
        // True when GrowBy adds no room. The fallback doubles the capacity, 10 to 20, or starts
        // with 16 slots when there are none.
        if (!(ItemCount < newmax)) {
            FAIL_TEXT("this->ItemCount<this->MaxItems", TypeName);
            // Keep the item anyway: grow by the current capacity.
            newmax = (long long)ItemCount + (MaxItems > 0 ? MaxItems : 16);
        }
        // The old block is freed only after the new one exists and is filled, so a failed
        // allocation leaves the array unchanged.
        STRING** slots = newmax <= kMaxSlots ? AllocSlots(int32_t(newmax)) : nullptr;
        if (!slots) {
            FAIL_TEXT("this->ppItems", TypeName);
            return -1;
        }
        if (ppItems && ItemCount > 0)
            std::memcpy(slots, ppItems, size_t(ItemCount) * sizeof(STRING*));
        std::free(ppItems);
        ppItems = slots;
        MaxItems = int32_t(newmax);
    }
    // Copied before any slot is shifted, so running out of memory here leaves the items in place.
    // Growing above moved no STRING, so item may even be one of this array's own.
    STRING* copy = new (std::nothrow) STRING(item);
    if (!copy) {
        FAIL_TEXT("this->ppItems", "out of memory");
        return -1;
    }
    // The ranges overlap, hence memmove: inserting at 1 among 3 items shifts 2 pointers up.
    std::memmove(ppItems + pos + 1, ppItems + pos, size_t(ItemCount - pos) * sizeof(STRING*));
    ppItems[pos] = copy;
    ++ItemCount;
    return pos;
}

int32_t DYNARRAY::Add(const STRING& item)
{
    // Held across reading ItemCount and inserting, so two threads cannot both append at the same
    // position. The mutex is recursive, so InsertItem can take it again.
    ARRAYLOCK guard(pLock);
    return InsertItem(ItemCount, item);
}

void DYNARRAY::DeleteItem(int32_t pos)
{
    ARRAYLOCK guard(pLock);
    if (!(pos >= 0 && pos < ItemCount)) {
        FAIL_TEXT("pos>=0 && pos<this->ItemCount", TypeName);
        return;
    }
    STRING* item = ppItems[pos];
    LogitIf(1, "DYNARRAY::DeleteItem is called for pitem= 0x%08x\n", unsigned(uintptr_t(item)));
    delete item;
    std::memmove(ppItems + pos, ppItems + pos + 1, size_t(ItemCount - pos - 1) * sizeof(STRING*));
    --ItemCount;
    // After the shift the last slot repeats a pointer that has moved down, or the deleted one;
    // left there, DeleteAll would delete it a second time.
    ppItems[ItemCount] = nullptr;
}

void DYNARRAY::DeleteAllItems()
{
    ARRAYLOCK guard(pLock);
    // Working from the end means that no pointers need shifting.
    while (ItemCount > 0)
        DeleteItem(ItemCount - 1);
}

void DYNARRAY::DeleteAll()
{
    ARRAYLOCK guard(pLock);
    if (ppItems) {
        for (int32_t i = 0; i < MaxItems; ++i)
            delete ppItems[i];
        std::free(ppItems);
    }
    ppItems = nullptr;
    MaxItems = 0;
    ItemCount = 0;
}

void DYNARRAY::Swap(int32_t pos1, int32_t pos2)
{
    ARRAYLOCK guard(pLock);
    if (!(pos1 >= 0 && pos1 < ItemCount)) {
        FAIL_TEXT("pos1>=0 && pos1<this->ItemCount", TypeName);
        return;
    }
    if (!(pos2 >= 0 && pos2 < ItemCount)) {
        FAIL_TEXT("pos2>=0 && pos2<this->ItemCount", TypeName);
        return;
    }
    // Only the pointers change places, so pointers obtained from GetItem stay valid.
    STRING* t = ppItems[pos1];
    ppItems[pos1] = ppItems[pos2];
    ppItems[pos2] = t;
}

// A timeout of 0 tries without waiting and a negative one waits without limit. Each true must be
// matched by one Unlock on the same thread; after false there is nothing to unlock.
bool DYNARRAY::Lock(int timeout)
{
    if (!pLock)
        return false;
    if (timeout < 0) {
        pLock->lock();
        return true;
    }
    return pLock->try_lock_for(std::chrono::milliseconds(timeout));
}

void DYNARRAY::Unlock()
{
    if (pLock)
        pLock->unlock();
}

void DYNARRAY::SetTypeName(const char* name)
{
    // Zeroing first guarantees the terminator, since strncpy adds none to a name of 31 characters
    // or more.
    std::memset(TypeName, 0, sizeof(TypeName));
    if (name)
        std::strncpy(TypeName, name, sizeof(TypeName) - 1);
}
