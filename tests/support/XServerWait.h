// Waiting for the shared X server before a test starts its toolkit.
#pragma once

namespace quellix::test {

// The tests share one X server. Once in a few thousand starts a test could
// not connect to it (seen under the sanitizers at full parallelism), and the
// toolkit then ends the process at once. When the program would use X, this
// waits up to five seconds for the server to take a connection, so that such
// a moment becomes a short delay instead of a failed test.
void WaitForTheXServer();

}  // namespace quellix::test
