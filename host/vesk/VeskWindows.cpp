/*
 * Parses the script's window, answer, dialog, channel, variable and setting words into VeskCommand
 * fields, and carries out window and channel commands through the door and the driver's entry
 * table. Message boxes and modal dialogs are answered by two process-wide scripted persons that
 * the library calls on its own thread through callbacks set on the door, each guarded by its
 * mutex. Seating a person clears what was queued for it, so answers and dialog scripts must be
 * queued after VeskAnswerMessageBoxes or VeskActInDialogs. A dialog that ends otherwise than
 * asked, or a queued answer a box lacks, is kept as a failure until VeskTakeUserFailure collects
 * it.
 */
#include "vesk/VeskWindows.h"

#include "abi/DkDriverFunctions.h"
#include "abi/DkLocation.h"
#include "norfra/UxHostDoor.h"
#include "vesk/VeskDoor.h"
#include "vesk/VeskScript.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <iomanip>
#include <iterator>
#include <mutex>
#include <sstream>
#include <vector>

namespace
{

// The largest address a channel read takes, checked by VeskParseChannel.
constexpr uint64_t kWindowAddressLimit = 0xFFFFFFFF;
// The most addresses one channel read covers; at 4 bytes each the buffer stays within 256 KiB.
constexpr uint64_t kChannelReadLimit = 65536;
// Rows reach the door as int64_t, so a row must fit its positive range.
constexpr uint64_t kWindowRowLimit = 0x7FFFFFFFFFFFFFFF;
// Columns reach the door as int32_t, so a column must fit its positive range.
constexpr uint64_t kWindowColumnLimit = 0x7FFFFFFF;

// Base 0 lets stoull take decimal, 0x hex or leading-0 octal, so "0x10" gives 16. Any exception,
// such as no digits or out of range, turns into the same error as bad text.
bool ParseWindowNumber(const std::string& text, uint64_t limit, const char* what, uint64_t& value,
                       std::string& error)
{
    size_t used = 0;
    try
    {
        value = std::stoull(text, &used, 0);
    }
    catch (...)
    {
        used = 0;
    }
    // used == 0 is tested first, so an empty text, which makes stoull throw, never reaches
    // text[0]. A leading '-' is refused because stoull would wrap it, and "12ab" is refused
    // because only 2 of its 4 characters were used.
    if (used == 0 || used != text.size() || text[0] == '-' || value > limit)
    {
        std::ostringstream message;
        // The limit is shown in hex, as in "give a number from 0 to 0xffffffff" for an address.
        message << "bad " << what << " '" << text << "': give a number from 0 to 0x" << std::hex << limit;
        error = message.str();
        return false;
    }
    return true;
}

// A member can be called only when the door's size reaches past its end; a door whose size stops
// short of a member does not offer it.
bool DoorHas(const UxHostDoor* door, size_t end)
{
    return door && door->size >= end;
}

// The buttons of a message box by name, as the box answers them.
struct VeskButton
{
    const char* name;
    int32_t id;
};
// Each id is what a message box answer returns and what VeskParseAnswer stores for the button's
// name.
constexpr VeskButton kVeskButtons[] = {{"ok", 1},     {"cancel", 2}, {"abort", 3}, {"retry", 4},
                                       {"ignore", 5}, {"yes", 6},    {"no", 7}};

// Gives "?" for an id that no button has.
const char* VeskButtonName(int32_t id)
{
    for (const VeskButton& button : kVeskButtons)
        if (button.id == id)
            return button.name;
    return "?";
}

// The buttons of each kind of message box (the low four bits of its style), in the order the box
// shows them; a style of no other kind shows OK alone.
struct VeskBoxKind
{
    // Compared with style & 0xF.
    uint32_t kind;
    // How many leading entries of buttons the kind shows.
    uint32_t count;
    std::array<int32_t, 3> buttons;
};
constexpr VeskBoxKind kVeskBoxKinds[] = {
    {0, 1, {1}}, {1, 2, {1, 2}}, {2, 3, {3, 4, 5}}, {3, 3, {6, 7, 2}}, {4, 2, {6, 7}}, {5, 2, {4, 2}},
};

// When no kind matches, the first entry is kept, so the box shows OK alone. Example: style 0x23
// has kind 3 and gives {6, 7, 2}, that is yes, no and cancel.
std::vector<int32_t> ButtonsOf(uint32_t style)
{
    const VeskBoxKind* found = &kVeskBoxKinds[0];
    for (const VeskBoxKind& kind : kVeskBoxKinds)
        if (kind.kind == (style & 0xF))
            found = &kind;
    return {found->buttons.begin(), found->buttons.begin() + static_cast<std::ptrdiff_t>(found->count)};
}

// The button Enter presses: the first, unless the style makes the second or third the default.
int32_t DefaultButtonOf(uint32_t style)
{
    const std::vector<int32_t> buttons = ButtonsOf(style);
    // Bits 8 to 11 of the style pick the default. Style 0x0103 gives kind 3 and index 1, so no; an
    // index past the buttons falls back to the first one.
    const size_t index = (style >> 8) & 0xF;
    return index < buttons.size() ? buttons[index] : buttons.front();
}

// Joins names with commas and a final "and": {6, 7, 2} gives "yes, no and cancel" and {1} gives
// "ok".
std::string ButtonList(const std::vector<int32_t>& buttons)
{
    std::string list;
    for (size_t i = 0; i < buttons.size(); ++i)
        list += std::string(i == 0                    ? ""
                            : i + 1 == buttons.size() ? " and "
                                                      : ", ") +
                VeskButtonName(buttons[i]);
    return list;
}

// A person at something the library shows (message boxes, dialogs), who takes what the script
// queued for it in order and says what happened on `out`; the library calls it on its own thread.
template <typename Item> struct VeskScriptedPerson
{
    // Guards out, queued and, in the derived persons, their own fields, since the library calls on
    // its own thread while the runner queues.
    std::mutex mutex;
    // Null while nobody is seated: then nothing is printed.
    std::ostream* out = nullptr;
    // Answers in script order, taken from the front.
    std::deque<Item> queued;

    // Takes the seat with nothing queued (null `out`: leaves it).
    void Seat(std::ostream* where)
    {
        // Clearing here keeps answers queued for an earlier seating from answering a later
        // session's boxes.
        std::lock_guard<std::mutex> lock(mutex);
        out = where;
        queued.clear();
    }
    void Queue(Item item)
    {
        std::lock_guard<std::mutex> lock(mutex);
        queued.push_back(std::move(item));
    }
};

// Declared ahead because the message user calls both, and both use the dialog user defined below.
void NoteMessageInDialog(const std::string& text);
void NoteScriptFailure(std::string failure);

// The person at the library's message boxes: each is answered with the next queued button, or,
// without one, with its default button, as a person who presses Enter.
struct VeskMessageUser : VeskScriptedPerson<int32_t>
{
    // The context is the VeskMessageUser registered with this callback. It holds the message
    // user's lock and then takes the dialog user's lock in the two calls it makes, and nothing
    // takes the two locks the other way round.
    static int32_t Answer(void* context, const char* text, const char* caption, uint32_t style)
    {
        auto& user = *static_cast<VeskMessageUser*>(context);
        std::lock_guard<std::mutex> lock(user.mutex);
        std::string line = caption ? std::string(caption) + ": " : std::string();
        line += text ? text : "";
        // Line breaks become spaces so each box prints on one output line.
        for (char& c : line)
            if (c == '\n' || c == '\r')
                c = ' ';
        // Computed first so that a refused queued answer can say what the box got instead.
        int32_t answer = DefaultButtonOf(style);
        if (!user.queued.empty())
        {
            // A queued answer is used up even when the box lacks that button, so the answers after
            // it stay in step with the boxes.
            const int32_t asked = user.queued.front();
            user.queued.pop_front();
            const std::vector<int32_t> buttons = ButtonsOf(style);
            // Nobody can press a button the box does not have: the script is wrong, and the box
            // gets what Enter would give it.
            if (std::find(buttons.begin(), buttons.end(), asked) != buttons.end())
                answer = asked;
            else
                NoteScriptFailure("the message box '" + line + "' has no button " + VeskButtonName(asked) +
                                  " (its buttons: " + ButtonList(buttons) + "); it was answered " +
                                  VeskButtonName(answer));
        }
        if (user.out)
            *user.out << "message: " << line << " [" << VeskButtonName(answer) << "]\n";
        // Passes the text unflattened, for the dialog open now to keep as its last message.
        NoteMessageInDialog(text ? text : "");
        return answer;
    }
};

VeskMessageUser& MessageUser()
{
    // A single person shared by every session in the process, built on first use.
    static VeskMessageUser user;
    return user;
}

// The person at the library's modal dialogs: each takes the next queued script. A dialog that
// ends otherwise than its script asked (Cancel for OK), or whose script could not be carried out,
// is a failure of the script, kept until the runner takes it.
struct VeskDialogUser : VeskScriptedPerson<std::string>
{
    // A dialog open now, innermost last.
    struct Open
    {
        std::string name;
        // Set from the last line of its script: 1 for ok, 2 for cancel.
        int32_t asked = 0;       // the button its script ends with; 0 when it had none
        std::string lastMessage; // the last message box shown while it was open
    };
    // A stack: a dialog opened from within another is pushed after it.
    std::vector<Open> open;
    // Kept across calls until VeskTakeUserFailure joins and clears them.
    std::vector<std::string> failures;

    // Called once when a dialog opens, with ended 0, script a buffer of capacity bytes to fill,
    // and a return of 1 when a script was written. It is called again when the dialog ends, with
    // ended nonzero, capacity carrying the result (1 printed as ok, anything else as cancel) and
    // script any problem text.
    static int32_t Act(void* context, const char* dialog, int32_t ended, char* script, uint32_t capacity)
    {
        auto& user = *static_cast<VeskDialogUser*>(context);
        std::lock_guard<std::mutex> lock(user.mutex);
        const std::string name = dialog ? dialog : "?";
        if (ended)
        {
            if (user.out)
            {
                *user.out << "dialog: " << name << " [" << (capacity == 1 ? "ok" : "cancel") << "]";
                if (script)
                    *user.out << " (" << script << ")";
                *user.out << "\n";
            }
            user.Ended(name, static_cast<int32_t>(capacity), script ? script : "");
            return 0;
        }
        // A dialog with no script is still pushed, with asked 0, so its end finds it and is never
        // counted as a failure.
        Open opened{name, 0, {}};
        if (user.queued.empty() || !script || capacity == 0)
        {
            user.open.push_back(opened);
            return 0;
        }
        const std::string next = user.queued.front();
        user.queued.pop_front();
        // Longer scripts are cut to capacity - 1 bytes so the terminator fits; a capacity of 1
        // writes the terminator alone.
        const size_t length = std::min<size_t>(next.size(), capacity - 1);
        std::memcpy(script, next.data(), length);
        script[length] = '\0';
        // The script's last line is its button.
        opened.asked = next.size() >= 3 && next.compare(next.size() - 3, 3, "ok\n") == 0 ? 1 : 2;
        user.open.push_back(opened);
        return 1;
    }

    // Under the lock.
    void Ended(const std::string& name, int32_t result, const std::string& problem)
    {
        // Searching from the back matches the innermost dialog of that name; an end with no
        // matching open dialog is ignored.
        const auto found =
            std::find_if(open.rbegin(), open.rend(), [&](const Open& o) { return o.name == name; });
        if (found == open.rend())
            return;
        const Open closed = *found;
        // std::next(found).base() is the forward iterator to the same element the reverse iterator
        // found.
        open.erase(std::next(found).base());
        // No script means nothing to check, and the asked button with no problem means the script
        // worked.
        if (closed.asked == 0 || (closed.asked == result && problem.empty()))
            return;
        // The problem the library reported comes first, then the last message box the dialog
        // showed, then a general reason.
        std::string reason = !problem.empty()              ? problem
                             : !closed.lastMessage.empty() ? "it said: " + closed.lastMessage
                                                           : "it did not take what the script gave it";
        // The right button with a problem means the actions failed; a different button means the
        // dialog ended otherwise than asked. Example: "the dialog X ended with cancel, not ok:
        // ...".
        failures.push_back(closed.asked == result
                               ? "the script for the dialog " + name + " could not be carried out: " + reason
                               : "the dialog " + name + " ended with " + VeskButtonName(result) + ", not " +
                                     VeskButtonName(closed.asked) + ": " + reason);
    }
};

VeskDialogUser& DialogUser()
{
    // One dialog person for the process, shared as the message person is.
    static VeskDialogUser user;
    return user;
}

// A message box shown while a dialog is open is what that dialog said, most likely why it stayed
// open.
void NoteMessageInDialog(const std::string& text)
{
    VeskDialogUser& user = DialogUser();
    std::lock_guard<std::mutex> lock(user.mutex);
    // Only the innermost open dialog notes the text; with none open it is dropped.
    if (!user.open.empty())
        user.open.back().lastMessage = text;
}

// A script whose person at a box or dialog could not do what it said fails.
void NoteScriptFailure(std::string failure)
{
    VeskDialogUser& user = DialogUser();
    std::lock_guard<std::mutex> lock(user.mutex);
    // Kept in the dialog person so that VeskTakeUserFailure reports message box failures too.
    user.failures.push_back(std::move(failure));
}

// What a channel's read gives per address: a byte of executed flag, or a 32-bit count.
size_t ChannelElementSize(const std::string& name)
{
    // That one channel gives 4-byte counts, and every other name gives 1-byte flags.
    return name == "zel_instruction_profiling" ? 4 : 1;
}

} // namespace

// words[0] is the command's own name and words[1] the operation; given counts the words after it.
// Example: "window edit Regs 3 2 0x10" gives 4, with window Regs, arguments {3, 2, 0x10}, row 3
// and column 2.
bool VeskParseWindow(const std::vector<std::string>& words, VeskCommand& out, std::string& error)
{
    struct Operation
    {
        const char* name;
        size_t least; // words after the operation
        size_t most;
    };
    // Example: menu takes a name and an optional entry, and double takes a name, a row and an
    // optional column.
    static constexpr Operation kOperations[] = {{"list", 0, 0},  {"open", 1, 1},   {"print", 1, 1},
                                                {"close", 1, 1}, {"menu", 1, 2},   {"save", 2, 2},
                                                {"edit", 4, 4},  {"select", 2, 2}, {"double", 2, 3}};
    const std::string operation = words.size() > 1 ? words[1] : std::string();
    for (const Operation& row : kOperations)
    {
        if (operation != row.name)
            continue;
        // Reached only when the operation matched a name, so words holds at least two and the
        // subtraction cannot wrap.
        const size_t given = words.size() - 2;
        if (given < row.least || given > row.most)
        {
            error = "window " + operation + " takes " +
                    (row.most == 0 ? std::string("nothing more") : "a window's name and its words") +
                    " (vesk --help describes it)";
            return false;
        }
        out.operation = operation;
        if (given > 0)
            out.window = words[2];
        // std::min keeps the start inside words when there are fewer than three, as for list.
        out.arguments.assign(words.begin() + std::min<size_t>(3, words.size()), words.end());
        // A cell's row and column (edit), a row and its column (double; 0 when not given).
        const bool cell = operation == "edit" || operation == "select" || operation == "double";
        // Zeroed so that double without a column, and select, pass column 0 to the door.
        if (cell)
            out.count = 0;
        if (cell && (!ParseWindowNumber(out.arguments[0], kWindowRowLimit, "row", out.address, error) ||
                     (out.arguments.size() > 1 && operation != "select" &&
                      !ParseWindowNumber(out.arguments[1], kWindowColumnLimit, "column", out.count, error))))
            return false;
        return true;
    }
    error = "window takes list, open NAME, print NAME, close NAME, menu NAME [ENTRY], save NAME PATH, edit "
            "NAME ROW COLUMN TEXT, select NAME ROW or double NAME ROW [COLUMN]";
    return false;
}

bool VeskParseAnswer(const std::vector<std::string>& words, VeskCommand& out, std::string& error)
{
    // Exactly one word after answer; its id goes into value for VeskQueueMessageAnswer.
    if (words.size() == 2)
        for (const VeskButton& button : kVeskButtons)
            if (words[1] == button.name)
            {
                out.operation = button.name;
                out.value = static_cast<uint64_t>(button.id);
                return true;
            }
    error = "answer takes one button: ok, cancel, yes, no, abort, retry or ignore";
    return false;
}

// With out set, the door gets Answer and the shared person as its context; with null out, both are
// cleared. Seating happens even when the door lacks the member, and it empties the queue either
// way.
void VeskAnswerMessageBoxes(const UxHostDoor* door, std::ostream* out)
{
    VeskMessageUser& user = MessageUser();
    if (DoorHas(door, offsetof(UxHostDoor, SetMessageBoxUser) + sizeof door->SetMessageBoxUser))
        door->SetMessageBoxUser(out ? &VeskMessageUser::Answer : nullptr, out ? &user : nullptr);
    user.Seat(out);
}

void VeskQueueMessageAnswer(const VeskCommand& command)
{
    // Turns the id that VeskParseAnswer stored back into the int32_t that Answer returns.
    MessageUser().Queue(static_cast<int32_t>(command.value));
}

// Builds the script one action a line, then the button. Example: "dialog 12=foo ok" gives
// "12=foo\nok\n", and "dialog ok" gives "ok\n". Only the first '=' splits, so a value may hold
// more of them.
bool VeskParseDialog(const std::vector<std::string>& words, VeskCommand& out, std::string& error)
{
    const std::string last = words.size() > 1 ? words.back() : std::string();
    if (last != "ok" && last != "cancel")
    {
        error = "dialog takes CONTROL=VALUE words and ends with ok or cancel";
        return false;
    }
    std::string script;
    for (size_t i = 1; i + 1 < words.size(); ++i)
    {
        const std::string& word = words[i];
        const size_t equals = word.find('=');
        uint64_t control = 0;
        std::string ignored;
        // The control must be 1 to 0xFFFF. A line feed is refused because lines separate the
        // actions; ParseWindowNumber's own message is dropped for this single one.
        if (equals == std::string::npos || equals == 0 ||
            !ParseWindowNumber(word.substr(0, equals), 0xFFFF, "control", control, ignored) || control == 0 ||
            word.find('\n') != std::string::npos)
        {
            error = "bad dialog action '" + word + "': give CONTROL=VALUE, CONTROL a control's number";
            return false;
        }
        script += word + "\n";
    }
    // Kept in path, which VeskQueueDialogScript queues as it stands.
    out.path = script + last + "\n";
    return true;
}

// Sets the dialog callback as VeskAnswerMessageBoxes sets the box callback, and also forgets the
// open dialogs and failures of an earlier seating.
void VeskActInDialogs(const UxHostDoor* door, std::ostream* out)
{
    VeskDialogUser& user = DialogUser();
    if (DoorHas(door, offsetof(UxHostDoor, SetDialogUser) + sizeof door->SetDialogUser))
        door->SetDialogUser(out ? &VeskDialogUser::Act : nullptr, out ? &user : nullptr);
    user.Seat(out);
    std::lock_guard<std::mutex> lock(user.mutex);
    user.open.clear();
    user.failures.clear();
}

void VeskQueueDialogScript(const VeskCommand& command)
{
    DialogUser().Queue(command.path);
}

// False with reason untouched when nothing failed; otherwise every failure joined by "; ", and the
// list emptied.
bool VeskTakeUserFailure(std::string& reason)
{
    VeskDialogUser& user = DialogUser();
    std::lock_guard<std::mutex> lock(user.mutex);
    if (user.failures.empty())
        return false;
    reason.clear();
    for (const std::string& failure : user.failures)
        reason += (reason.empty() ? "" : "; ") + failure;
    user.failures.clear();
    return true;
}

bool VeskParseChannel(const std::vector<std::string>& words, VeskCommand& out, std::string& error)
{
    // The words are: channel, NAME, operation, then ADDRESS and COUNT for read.
    const std::string operation = words.size() > 2 ? words[2] : std::string();
    if (words.size() < 3 || (operation != "enable" && operation != "read" && operation != "clear"))
    {
        error = "channel takes NAME enable, NAME read ADDRESS COUNT or NAME clear";
        return false;
    }
    out.window = words[1];
    out.operation = operation;
    if (operation != "read")
    {
        if (words.size() != 3)
        {
            error = "channel " + operation + " takes nothing more";
            return false;
        }
        return true;
    }
    if (words.size() != 5 ||
        !ParseWindowNumber(words[3], kWindowAddressLimit, "address", out.address, error) ||
        !ParseWindowNumber(words[4], kChannelReadLimit, "count", out.count, error))
    {
        // A wrong word count never runs ParseWindowNumber, so it gets this general message, while
        // a bad number keeps its own.
        if (error.empty())
            error = "channel read takes an ADDRESS and a COUNT";
        return false;
    }
    // Checked apart from the range, which starts at 0.
    if (out.count == 0)
    {
        error = "bad count '0': read at least one address";
        return false;
    }
    return true;
}

bool VeskParseVariable(const std::string& text, std::string& name, std::string& value, std::string& error)
{
    const size_t equals = text.find('=');
    // Without '=', substr takes the whole text and the check below refuses it. "A_1=x=y" gives
    // name A_1 and value "x=y", and an empty value is allowed.
    name = text.substr(0, equals);
    const bool nameOk =
        !name.empty() && name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                                "0123456789_") == std::string::npos;
    if (equals == std::string::npos || !nameOk)
    {
        error = "bad variable '" + text + "': give NAME=VALUE, NAME of letters, digits and _";
        return false;
    }
    value = text.substr(equals + 1);
    return true;
}

bool VeskParseSetting(const std::string& text, std::string& section, std::string& key, std::string& value,
                      std::string& error)
{
    const size_t equals = text.find('=');
    const std::string path = text.substr(0, equals);
    // Only the part before the first '=' is searched, taking its last slash: "a/b/c=1" gives
    // section "a/b", key "c" and value "1". A slash in the value does not count.
    const size_t slash = path.rfind('/');
    if (equals == std::string::npos || slash == std::string::npos || slash == 0 || slash + 1 == path.size())
    {
        error =
            "bad setting '" + text + "': give SECTION/KEY=VALUE, as in PowerProbe/ProbeSetup0=2 1 1 2 45 3";
        return false;
    }
    section = path.substr(0, slash);
    key = path.substr(slash + 1);
    value = text.substr(equals + 1);
    return true;
}

bool VeskWindowCommand(const UxHostDoor* door, const VeskCommand& command,
                       std::chrono::milliseconds workLimit, std::ostream& out, std::string& error)
{
    if (!door)
    {
        error = "the library has no windows to show";
        return false;
    }
    const std::string& name = command.window;
    door->PumpUiQueue();
    // List and close need no finished background work; every other operation waits for it first.
    if (command.operation == "list")
    {
        // One window a line: its name, and the window id the driver gave it, if any.
        std::istringstream names(VeskTakeDoorText(*door, door->ListWindowNames()));
        bool any = false;
        for (std::string line; std::getline(names, line);)
        {
            // A line is a name, optionally followed by a tab and an id: "Trace\t7" prints "Trace
            // (window id 7)".
            const size_t tab = line.find('\t');
            out << line.substr(0, tab);
            if (tab != std::string::npos)
                out << " (window id " << line.substr(tab + 1) << ")";
            out << "\n";
            any = true;
        }
        if (!any)
            out << "no windows\n";
        return true;
    }
    if (command.operation == "close")
    {
        if (door->CloseListWindow(name.c_str()) == 0)
            return true;
        error = "the window " + name + " is not open";
        return false;
    }
    // A window is shown as the user finds it once the library has done the work its last stop
    // started (decoding trace, profiling it) on its own threads.
    if (DoorHas(door, offsetof(UxHostDoor, WaitForBackgroundWork) + sizeof door->WaitForBackgroundWork) &&
        door->WaitForBackgroundWork(static_cast<uint32_t>(workLimit.count())) != 0)
    {
        error = "the library was still busy with what the target delivered";
        return false;
    }
    if (command.operation == "open" &&
        DoorHas(door, offsetof(UxHostDoor, ShowListWindow) + sizeof door->ShowListWindow))
    {
        if (door->ShowListWindow(name.c_str()) != 0)
        {
            error = "there is no window " + name + " (window list lists those there are)";
            return false;
        }
        // The driver opens the window on this thread's next idle turn. Behind a front end apart
        // from the host it shows none of its own, so the host opens the window as it does any other.
        door->PumpUiQueue();
        // Any text means the driver did open the window; it is fetched only to check that and is
        // freed. Without text, the host opens the window below.
        if (char* shown = door->ListWindowText(name.c_str()))
        {
            door->FreeText(shown);
            return true;
        }
    }
    if (door->OpenListWindow(name.c_str()) != 0)
    {
        error = "there is no window " + name + " (window list lists those there are)";
        return false;
    }
    door->PumpUiQueue();
    if (command.operation == "open")
        return true;
    if (command.operation == "print" || command.operation == "save")
    {
        // Print writes the text as it is; save truncates the file, and a failed open, write or
        // flush is reported as one error.
        const std::string text = VeskTakeDoorText(*door, door->ListWindowText(name.c_str()));
        if (command.operation == "print")
        {
            out << text;
            return true;
        }
        std::ofstream file(command.arguments[0], std::ios::out | std::ios::trunc);
        if (!(file << text) || !file.flush())
        {
            error = "cannot write " + command.arguments[0];
            return false;
        }
        out << "saved " << name << " to " << command.arguments[0] << "\n";
        return true;
    }
    if (command.operation == "edit")
    {
        if (!DoorHas(door, offsetof(UxHostDoor, EditListWindowCell) + sizeof door->EditListWindowCell))
        {
            error = "the library's windows cannot be edited";
            return false;
        }
        // The parsed arguments are row, column and text, so the text is the third.
        const std::string& text = command.arguments[2];
        const int32_t result = door->EditListWindowCell(name.c_str(), static_cast<int64_t>(command.address),
                                                        static_cast<int32_t>(command.count), text.c_str());
        door->PumpUiQueue();
        const std::string cell =
            "row " + std::to_string(command.address) + ", column " + std::to_string(command.count);
        // A negative result means no such cell, and a positive one means the window refused the
        // text.
        if (result < 0)
        {
            error = "the window " + name + " has no cell at " + cell + " (window print " + name +
                    " shows its rows)";
            return false;
        }
        if (result > 0)
        {
            error = "the window " + name + " refused '" + text + "' at " + cell;
            return false;
        }
        out << "edited " << cell << " of " << name << "\n";
        return true;
    }
    if (command.operation == "select" || command.operation == "double")
    {
        if (!DoorHas(door, offsetof(UxHostDoor, ClickListWindowRow) + sizeof door->ClickListWindowRow))
        {
            error = "the library's windows take no clicks";
            return false;
        }
        const bool twice = command.operation == "double";
        // A select passes column 0 from the parser; only double names its column in the output.
        const int32_t result = door->ClickListWindowRow(name.c_str(), static_cast<int64_t>(command.address),
                                                        static_cast<int32_t>(command.count), twice ? 1 : 0);
        door->PumpUiQueue();
        const std::string where = "row " + std::to_string(command.address) +
                                  (twice ? ", column " + std::to_string(command.count) : std::string());
        if (result != 0)
        {
            error = "the window " + name + " has no " + where + " (window print " + name + " shows its rows)";
            return false;
        }
        out << (twice ? "double-clicked " : "selected ") << where << " of " << name << "\n";
        return true;
    }
    // menu
    if (!DoorHas(door, offsetof(UxHostDoor, ListWindowMenuText) + sizeof door->ListWindowMenuText))
    {
        error = "the library cannot show its windows' menus";
        return false;
    }
    // Without an entry the window's menu is printed; with one, that entry is invoked, and a
    // nonzero answer means no enabled entry of that name.
    if (command.arguments.empty())
    {
        out << VeskTakeDoorText(*door, door->ListWindowMenuText(name.c_str()));
        return true;
    }
    const std::string& entry = command.arguments[0];
    if (door->InvokeListWindowMenu(name.c_str(), entry.c_str()) != 0)
    {
        error = "the window " + name + " has no enabled menu entry '" + entry + "' now (window menu " + name +
                " lists them)";
        return false;
    }
    door->PumpUiQueue();
    out << "ran " << entry << " of " << name << "\n";
    return true;
}

bool VeskChannelCommand(const DkDriverFunctions& table, const VeskCommand& command, std::ostream& out,
                        std::string& error)
{
    // All four entries are required, whichever operation is asked.
    if (!table.DbChannelFind || !table.DbChannelEnable || !table.DbChannelRead || !table.DbChannelClear)
    {
        error = "the library's entry table has no data channels";
        return false;
    }
    const std::string& name = command.window;
    const int16_t channel = table.DbChannelFind(name.c_str());
    // The table answers 0 or a negative number when there is no such channel.
    if (channel <= 0)
    {
        error = "the library offers no channel " + name + " in this session";
        return false;
    }
    const auto id = static_cast<uint32_t>(channel);
    if (command.operation == "enable")
    {
        if (table.DbChannelEnable(id, 1) != 0)
        {
            error = "the channel " + name + " did not switch on";
            return false;
        }
        out << "channel " << name << ": on\n";
        return true;
    }
    if (command.operation == "clear")
    {
        if (table.DbChannelClear(id) != 0)
        {
            error = "the channel " + name + " did not clear";
            return false;
        }
        out << "channel " << name << ": cleared\n";
        return true;
    }
    const size_t element = ChannelElementSize(name);
    // count is at most 65536, so the buffer holds at most 262144 bytes.
    std::vector<uint8_t> buffer(static_cast<size_t>(command.count) * element);
    const DkLocation at{0, 0, command.address};
    // The count passed is of addresses, not bytes; the element size follows from the channel's
    // name.
    if (table.DbChannelRead(id, &at, static_cast<uint32_t>(command.count), buffer.data()) != 0)
    {
        error = "the channel " + name + " cannot be read there";
        return false;
    }
    // One line per address that has something: "0x08000100: 3".
    size_t shown = 0;
    for (uint64_t index = 0; index < command.count; ++index)
    {
        uint32_t value = 0;
        // memcpy reads each count in host byte order with no alignment need.
        if (element == 4)
            std::memcpy(&value, buffer.data() + index * 4, 4);
        else
            value = buffer[index];
        // Addresses with a zero flag or count are left out, and the summary counts only the lines
        // shown.
        if (value == 0)
            continue;
        char line[48];
        // Example: address 0x08000100 with count 3 prints "0x08000100: 3"; at least eight hex
        // digits are shown.
        std::snprintf(line, sizeof line, "0x%08llx: %u\n",
                      static_cast<unsigned long long>(command.address + index), value);
        out << line;
        ++shown;
    }
    out << "channel " << name << ": " << shown << (shown == 1 ? " address" : " addresses") << " with "
        << (element == 4 ? "counts" : "flags") << "\n";
    return true;
}
