#include "app/LogList.h"

#include "app/AppGlobals.h"
#include "app/AppIds.h"
#include "app/TextConvert.h"
#include "server/SimpleHttpServer.h"

#include <memory>

void AppendLogLine(HWND window, LogKind kind, const std::wstring& text)
{
    HWND list = GetDlgItem(window, IDC_LOG_LIST);
    if (list == nullptr) {
        return;
    }
    if (SendMessageW(list, LB_GETCOUNT, 0, 0) >= kMaxLogEntries) {
        delete reinterpret_cast<LogEntry*>(SendMessageW(list, LB_GETITEMDATA, 0, 0));
        SendMessageW(list, LB_DELETESTRING, 0, 0);
    }
    auto entry = std::make_unique<LogEntry>();
    entry->kind = kind;
    GetLocalTime(&entry->time);
    entry->text = text;
    // Without LBS_HASSTRINGS the value is stored as the item's data and nothing else.
    const LRESULT index = SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry.get()));
    if (index == LB_ERR || index == LB_ERRSPACE) {
        return;
    }
    (void)entry.release(); // owned by the list item from here on
    SendMessageW(list, LB_SETTOPINDEX, static_cast<WPARAM>(index), 0);
}

LRESULT OnServerLog(HWND window)
{
    auto* server = static_cast<CSimpleHttpServer*>(GetPropW(window, kServerProperty));
    if (server == nullptr) {
        return 0;
    }
    std::string line;
    if (!server->PopLog(line)) {
        return 0;
    }
    AppendLogLine(window, LogInfo, Utf8ToWide(line));
    return 0;
}

void ClearLogList(HWND window)
{
    HWND list = GetDlgItem(window, IDC_LOG_LIST);
    if (list == nullptr) {
        return;
    }
    const LRESULT count = SendMessageW(list, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        delete reinterpret_cast<LogEntry*>(SendMessageW(list, LB_GETITEMDATA, 0, 0));
        SendMessageW(list, LB_DELETESTRING, 0, 0);
    }
}
