#pragma once
// The poll every long engine loop makes: nonzero means stop. The user data is
// whatever the caller registered with the callback (the main frame).
#include <cstdint>

typedef uint8_t (*ScanCancelCallback)(void* userData);
