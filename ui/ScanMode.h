#pragma once
// How the open driver scans a chosen file.
enum ScanMode : int {
    SCAN_QUICK = 0,   // the normal scan, repeated in recovery mode only when it finds no folder
    SCAN_ADVANCE = 1, // the scan in recovery mode from the start
    SCAN_RAW = 2,     // the recovery-mode scan without the B-tree walk
};
