// The help command, and the state commands enable, disable and restart with the device change
// that remove shares.
#include "console.h"

int helpCommand(const wchar_t* baseName, const wchar_t* machine, DWORD flags, int argumentCount,
                const wchar_t* const* arguments)
{
    // The argument is looked up in commandTable case-insensitively by lstrcmpiW. The table ends at
    // the first row whose command is null, so an unknown name stops on that row.
    if (argumentCount > 0) {
        const CommandEntry* row = commandTable;
        while (row->command && lstrcmpiW(row->command, arguments[0]) != 0) ++row;
        // A command with its own long help prints only that help and returns. There is no
        // short-help list after it.
        if (row->command && row->longHelpId != 0) {
            printMessageText(stdout, row->longHelpId, baseName, row->command);
            return DEVICE_OK;
        }
        // A known command without long help gets the general help with its name inserted. An
        // unknown word gets MSG_HELP_OTHER with the word as typed. Both then fall through to the
        // list below.
        if (row->command) {
            printMessageText(stdout, MSG_HELP_LONG, baseName, row->command);
        } else {
            printMessageText(stdout, MSG_HELP_OTHER, baseName, arguments[0]);
        }
    } else {
        printMessageText(stdout, MSG_HELP_LONG, baseName, static_cast<const wchar_t*>(nullptr));
    }
    // The list shows one line for each table row that has a short-help message. Rows with id 0 are
    // left out.
    for (const CommandEntry* row = commandTable; row->command; ++row) {
        if (row->shortHelpId == 0) continue;
        printMessageText(stdout, row->shortHelpId, row->command);
        writeConsoleText(stdout, L"\n");
    }
    return DEVICE_OK;
}

int runDeviceChange(const DeviceChangeCommand& command, const wchar_t* machine, int argumentCount,
                    const wchar_t* const* arguments)
{
    // State changes run only on the local machine: any machine name, like an empty argument list,
    // is a usage error before any text is loaded.
    if (argumentCount < 1 || machine) return DEVICE_USAGE;

    ChangeTexts texts;
    if (!loadChangeTexts(command.successId, command.rebootId, command.failureId, &texts)) return DEVICE_FAIL;

    StateChangeContext change{0, command.state, 0, texts.success, texts.reboot, texts.failure, 0};
    // The callback runs once for each present device that matches the arguments, and it updates
    // change. A nonzero result from the walk itself is returned as it is, without any summary.
    int result = forEachMatchingDevice(nullptr, DIGCF_PRESENT, argumentCount, arguments, command.callback, &change);
    if (result != 0) return result;

    // Devices matched and not one of them changed: their failure lines say it all.
    if (change.count == 0 && change.failedCount > 0) return DEVICE_FAIL;
    // For example, 3 matched devices of which 2 changed, 1 failed and none needed a reboot print
    // doneMessage with 2 and give DEVICE_OK. If any changed device needs a reboot, rebootMessage
    // is printed with the same count instead.
    if (change.count == 0) {
        printMessageText(stdout, command.noneMessage);
        return DEVICE_OK;
    }
    if (change.rebootNeeded) {
        printMessageText(stdout, command.rebootMessage, static_cast<DWORD>(change.count));
        return DEVICE_REBOOT;
    }
    printMessageText(stdout, command.doneMessage, static_cast<DWORD>(change.count));
    return DEVICE_OK;
}

int enableCommand(const wchar_t*, const wchar_t* machine, DWORD, int argumentCount, const wchar_t* const* arguments)
{
    // The table is built once per process. The enable, disable and restart commands differ only in
    // the DICS state and the message ids.
    static const DeviceChangeCommand enable{applyStateChange, DICS_ENABLE,
                                            IDS_ENABLED, IDS_ENABLED_ON_REBOOT, IDS_ENABLE_FAILED,
                                            MSG_FIND_NOMATCH_LOCAL, MSG_ENABLE_TAIL, MSG_ENABLE_TAIL_REBOOT};
    return runDeviceChange(enable, machine, argumentCount, arguments);
}

int disableCommand(const wchar_t*, const wchar_t* machine, DWORD, int argumentCount, const wchar_t* const* arguments)
{
    // DICS_DISABLE goes through the same applyStateChange callback as enable. Only the requested
    // state and the texts change.
    static const DeviceChangeCommand disable{applyStateChange, DICS_DISABLE,
                                             IDS_DISABLED, IDS_DISABLED_ON_REBOOT, IDS_DISABLE_FAILED,
                                             MSG_FIND_NOMATCH_LOCAL, MSG_DISABLE_TAIL, MSG_DISABLE_TAIL_REBOOT};
    return runDeviceChange(disable, machine, argumentCount, arguments);
}

int restartCommand(const wchar_t*, const wchar_t* machine, DWORD, int argumentCount, const wchar_t* const* arguments)
{
    // DICS_PROPCHANGE restarts the device. Its "reboot" text is IDS_REQUIRES_REBOOT rather than an
    // on-reboot variant of the success text.
    static const DeviceChangeCommand restart{applyStateChange, DICS_PROPCHANGE,
                                             IDS_RESTARTED, IDS_REQUIRES_REBOOT, IDS_RESTART_FAILED,
                                             MSG_FIND_NOMATCH_LOCAL, MSG_RESTART_TAIL, MSG_RESTART_TAIL_REBOOT};
    return runDeviceChange(restart, machine, argumentCount, arguments);
}
