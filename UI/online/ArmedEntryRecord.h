#pragma once
// What a run of this PC left of its one-time WinPE entry: whether it armed
// one (the lines that make it began) and whether a page the user saw said
// that the next restart reinstalls. Kept in the product folder's "runstate"
// folder, which only administrators may read or change, so that the next
// start of the program finds an entry that was armed but never announced (a
// kill, a crash, a power loss or a session end in between) and takes it out.
#include <string>

namespace armed_entry {

struct State {
    bool armed = false;
    bool shown = false;
    // The page showed, but the record could not say so when it did.
    bool shownUnrecorded = false;
    // An entry that the user left for the next restart ("稍后重启", or the
    // program closed on its page): taking it out cancels that reinstall.
    bool Scheduled() const { return armed && shown; }
};

// The folder the record is kept in; empty: "<product folder>\runstate".
void SetFolder(const std::wstring& folder);
std::wstring Folder();

// The record; nothing recorded (or unreadable): neither flag.
State Read();
// Sets one flag and keeps the other. False (logged) when it cannot be written.
// A page whose "shown" cannot be written leaves a note of its own beside the
// record, so that the next start asks before it takes that entry out.
bool MarkArmed();
bool MarkShown();
// "Armed, not shown": a take-out that failed after the user chose to stop
// (or during a session end), so that the next start takes the entry out.
bool MarkUnannounced();
// Forgets both: no entry of the program stands, or a new run begins.
bool Clear();

enum class LeftEntry {
    kNone,      // nothing armed without its page
    kTakenOut,  // an unannounced entry was there and is gone
    kFailed,    // it could not be listed or taken out (logged): it may still stand
    kAsk,       // its page showed, unrecorded: the user decides (nothing taken out)
};
// The start-up look: an entry armed whose page never showed is taken out of
// the store the lines use; the record is forgotten once nothing stands.
LeftEntry TakeOutUnannounced();
// The user's answer to kAsk: kept, the record says that the page showed;
// otherwise the next look takes the entry out.
void Settle(bool keep);

}  // namespace armed_entry
