/*
 * Holds the fixed strings that the application object and the main frame show or use: message-box
 * texts, status texts, the snapshot dialog's caption and labels, and the names used for settings
 * and for spotting another running instance. Each is an inline constexpr char array, so every file
 * that includes it shares one definition without a separate source file.
 */
#pragma once
// Texts the application object and the main frame show to the user.
inline constexpr char kAnotherInstanceText[] = "Another instance of program is running";
inline constexpr char kRefusedInstanceAppName[] = "Vandrel";
inline constexpr char kAppName[] = "Quorlin";
inline constexpr char kRegistryKey[] = "Vandrel VIEWER12p";
inline constexpr char kProfileName[] = "Morvent";
// The Global prefix puts the named mutex in the system-wide namespace, so an instance in another
// session is detected too.
inline constexpr char kInstanceMutexName[] = "Global\\{71993500-DCC6-49b5-9C61-DE9452108DSA_OST}";
inline constexpr char kCloseQuestion[] = "Are you sure, you want to close this application ?";
inline constexpr char kStopCurrentProcess[] = "Please stop the current process.";
inline constexpr char kWaitCurrentProcess[] = "Please wait while current process finishes...";
inline constexpr char kStopProcessQuestion[] = "Do you really want to stop current process?";
inline constexpr char kSelectFileWizardCaption[] = "Recovery selection Wizard";
inline constexpr char kInvalidFileText[] = "Invalid file";
inline constexpr char kNoApplicationText[] = "No application is associated by this file";
inline constexpr char kInvalidTempPathText[] = "Please provide a valid Temp path...";
inline constexpr char kOpenRunningStatus[] = "Please wait while current process finish...";
inline constexpr char kOpenFinishedStatus[] = "Click item to see preview";
inline constexpr char kSaveSnapshotCaption[] = "Save Snapshot";
inline constexpr char kSaveSnapshotLocationLabel[] = "Saving Location :";
inline constexpr char kSaveSnapshotNameLabel[] = "Snapshot Name:";
inline constexpr char kSelectPathText[] = "Please select path";
inline constexpr char kInvalidPathText[] = "Invalid path";
inline constexpr char kProvideFileNameText[] = "Please provide file name";
inline constexpr char kSnapshotExistsText[] =
    "please provide diffrent file name, as the provided file name already exist";
inline constexpr char kSnapshotNameTooLongText[] =
    "please provide diffrent file name, as the provided file name is to long";
// Lines are broken with \r\n, and the blank lines set the heading apart from the list of causes.
inline constexpr char kSaveSnapshotNoStoreText[] =
    "Error while saving snapshot.\r\nIt can happen due to one of the following reasons:\r\n\r\n"
    "No file(s) added.\r\nFile(s) added but folders not expanded.\r\nFile(s) are highly corrupted.";
// Description and pattern are separated by "|" and the list ends with a double bar, the form a
// file-dialog filter string takes.
inline constexpr char kSnapshotFilter[] = "Snp File(*.qsnonp)|*.QSNONP||";
