#pragma once
// The driver's named user commands, each opening one of the driver's dialogs: the menu
// handler enables them with IsEnabled and runs them with Execute, the trace providers look
// the save commands up for their help tags, the tool bar and a front end apart from the host run
// them. One registry for the driver, filled when the options are parsed and emptied when the
// session ends.
#include <memory>
#include <string>

class TdUserCommand
{
public:
    explicit TdUserCommand(std::string name) : name_(std::move(name)) {}
    virtual ~TdUserCommand() = default;
    TdUserCommand(const TdUserCommand&) = delete;
    TdUserCommand& operator=(const TdUserCommand&) = delete;

    virtual bool IsEnabled() = 0;
    // Never asks IsEnabled itself.
    virtual void Execute();
    virtual std::string GetHelpTag() const { return helpTag_; }

    const std::string& Name() const { return name_; }
    void SetHelpTag(const std::string& helpTag) { helpTag_ = helpTag; }

protected:
    // No driver entry that holds the exclusive class runs at the moment of asking.
    static bool DriverIdle();

private:
    std::string name_;
    std::string helpTag_;
};

#define TD_USER_COMMAND(Class)                                                                               \
    class Class final : public TdUserCommand                                                                 \
    {                                                                                                        \
    public:                                                                                                  \
        Class();                                                                                             \
        bool IsEnabled() override;                                                                           \
    };
TD_USER_COMMAND(TdUserCmdOpenDlgVectorCatch)
TD_USER_COMMAND(TdUserCmdOpenDlgEtmTraceSettings)
TD_USER_COMMAND(TdUserCmdEtmTraceSave)
TD_USER_COMMAND(TdUserCmdSwoTraceSave)
TD_USER_COMMAND(TdUserCmdSwoConfig)
TD_USER_COMMAND(TdUserCmdSwoTraceWinSettings)
TD_USER_COMMAND(TdUserCmdWatchpoints)
#undef TD_USER_COMMAND

// Appends the command (the registry owns it) and gives it its help tag.
void TdAddUserCommand(std::unique_ptr<TdUserCommand> command, const std::string& helpTag);
// The first registered command of that name (case-sensitive); null when there is none.
TdUserCommand* TdFindUserCommand(const std::string& name);
void TdDeleteAllUserCommands();
// The seven commands of the driver, in the menu's order, with their help tags.
void TdRegisterDriverUserCommands();

// Whether the registry holds this very command.
bool TdIsUserCommandRegistered(const TdUserCommand* command);
// Takes the command out of the registry and hands it back; null when the registry does not hold it.
std::unique_ptr<TdUserCommand> TdRemoveUserCommand(const TdUserCommand* command);
