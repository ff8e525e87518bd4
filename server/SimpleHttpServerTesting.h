// Fault injection for the server's tests. The program itself never calls these; they let a test reach
// failure paths that a healthy machine does not produce on demand.
#pragma once

namespace server_testing {

// The next Start fails to create its listening thread, as when the system refuses a new thread.
void FailNextListenThreadCreation() noexcept;

// While set, every route handler calls fault first, after the token check; a test passes a function that
// throws to see how the server answers a handler that fails. nullptr clears it.
void SetHandlerFault(void (*fault)()) noexcept;

} // namespace server_testing
