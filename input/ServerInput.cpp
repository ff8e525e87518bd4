/*
 * Looks up the server and the input executor in the window's properties, and moves one job from
 * the first to the second.
 */
#include "input/ServerInput.h"

#include "app/AppGlobals.h"
#include "server/SimpleHttpServer.h"

#include <utility>

LRESULT EnqueueServerInput(HWND window, bool (*take)(HWND window, CSimpleHttpServer& server, InputJob& job))
{
    auto* server = static_cast<CSimpleHttpServer*>(GetPropW(window, kServerProperty));
    auto* executor = static_cast<CInputExecutor*>(GetPropW(window, kExecutorProperty));
    // GetPropW returns null for a property that is not set.
    if (server == nullptr || executor == nullptr) {
        return 0;
    }
    InputJob job;
    if (take(window, *server, job)) {
        executor->Enqueue(std::move(job));
    }
    return 0;
}
