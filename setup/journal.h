// The copy's journal: what the copy is about to change in the installation folder and the registry, one record
// per change, kept in memory for a copy that stops and written through to a file before each change, so that a
// run cut off from outside (ended from the task manager, crashed, the power gone) is undone by the next run of
// setup for the same product, installation or removal.
//
// The file is "<common application data>\Orvex Setup\<product key>.journal". That folder is made for
// administrators and the system only and is used only while its owner is one of them: the next elevated run
// follows what the file says. The writer holds the file open without letting others write, so a run that finds
// it can tell a copy still going on (the file cannot be opened) from one that died. Every record carries its
// own checksum; a journal that does not read back whole, or names anything outside the installation folder, is
// not followed.
#pragma once

#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/osys_win32.h"
#include "core/strings.h"

struct JOURNALRECORD {
    // 'J' the run (product key, installation folder); 'F' a folder about to be made; 'C' a file about to be
    // made; 'R' a file about to be moved aside (path, backup); 'S' the service was stopped; 'H' a key below
    // HKEY_CLASSES_ROOT about to be written (key, existed, old default value's type or "-", its data in hex);
    // 'U' the product's uninstall key about to be written (product key, existed); 'V' one of its values as it
    // was (name in hex, type, data in hex); 'K' the copy and its registration have finished.
    char Kind = 0;
    std::vector<std::string> Fields;
};

class COPYJOURNAL {
public:
    COPYJOURNAL() = default;
    ~COPYJOURNAL();
    COPYJOURNAL(const COPYJOURNAL&) = delete;
    COPYJOURNAL& operator=(const COPYJOURNAL&) = delete;

    // Starts the run's journal file. Without a product key, or when the file cannot be made, the journal is
    // kept in memory only (logged): a stopped copy is still undone, a killed one is not. False when another
    // copy of the product is writing its journal right now: this one must not start.
    bool Begin(const STRING& inikey, const STRING& installdir);
    bool OnDisk() const { return File != nullptr; }

    // A folder about to be made, and the missing folders above it.
    void BeforeFolder(const STRING& folder);
    // Files about to be written (and folders, a name ending in a separator): those in folders that do not
    // exist yet can only be the run's own, so they and their folders go into the journal in one write, and
    // BeforeFile has nothing more to do for them.
    void BeforeNewFiles(const std::vector<std::string>& targets);
    // A file about to be written, after its missing folders: a file already there is moved aside under a backup
    // name and comes back if the copy does not finish. False when it is there and could not be moved aside
    // (held by another program): it is then left as it was.
    bool BeforeFile(const STRING& target);
    void ServiceStopped();
    // A key below HKEY_CLASSES_ROOT about to get its default value, and the keys above it.
    void BeforeClassKey(const STRING& subkey);
    // The product's uninstall key about to be written: every value it has now.
    void BeforeUninstallKey(const STRING& inikey);

    // The copy and its registration have finished: the moved-aside files go, then the journal.
    void Commit();
    // The copy stopped: everything recorded is undone backwards, then the journal goes.
    void Undo();

private:
    void Add(JOURNALRECORD record);
    void Flush();
    void NoteFolders(const STRING& path);
    void Close(bool remove);

    std::vector<JOURNALRECORD> Records;
    STRING InstallFolder;
    STRING Path;
    OSHANDLE File = nullptr;
    // Looked up once or twice per entry of a copy, never walked in order.
    std::unordered_set<std::string> KnownFolders;  // folders seen to exist or recorded as made (lower case)
    std::unordered_set<std::string> MadeFolders;   // folders this run makes (lower case)
    std::unordered_set<std::string> Written;       // files this run wrote (lower case)
    std::unordered_set<std::string> Announced;     // files recorded by BeforeNewFiles (lower case)
    std::string Pending;  // lines not written yet, while Batching
    bool Batching = false;
    std::set<std::string> ClassKeys;     // class keys recorded (lower case)
};

// One line of a journal file, and the reading back of a whole file. Parse is false (and records empty) for
// anything but a complete journal of the product: a bad checksum, a line cut short, an unknown record, a
// record out of place, a path outside the installation folder or a folder the folder rule refuses.
std::string JournalLine(const JOURNALRECORD& record);
bool ParseJournal(const std::string& text, const STRING& inikey, std::vector<JOURNALRECORD>* records,
                  std::string* why);

// The journal file of a product key; null when the journal folder is not trusted, or when it is missing and
// create is false (then there is no journal) or it cannot be made.
STRING JournalPath(const STRING& inikey, bool create = false);
// The journal folder goes with its last journal: nothing of ours is left in the common application data folder
// while no copy runs. A folder that holds anything stays.
void RemoveJournalFolderIfEmpty();

enum REPAIRRESULT {
    REPAIR_NOTHING,    // no journal
    REPAIR_UNDONE,     // an interrupted copy was undone
    REPAIR_FINISHED,   // a copy cut off after it had finished: its leftovers removed
    REPAIR_BUSY,       // another run is writing the journal now
    REPAIR_DAMAGED,    // the journal was not followed (kept aside as "<name>.damaged")
};
// Follows the journal of an interrupted run of the product, if there is one, and logs what it did. removing:
// a removal follows it, so an old file that could not be put back is deleted instead of kept.
REPAIRRESULT RepairInterruptedRun(const STRING& inikey, bool removing = false);
// The same at the start of a run, telling the user (an interactive run; one that nobody watches only logs).
// False when another run of the product is writing its journal: the caller refuses to go on.
bool RepairBeforeRun(const STRING& inikey, const STRING& appname, const STRING& title, bool removing = false);
