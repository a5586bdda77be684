#pragma once
// Command ids of the menus, toolbar and task pane, as the frame's handlers
// know them.
constexpr int ID_FILE_SELECT = 32863;
constexpr int ID_FILE_SAVE_ITEMS = 32860;
// Opens the saving wizard like File > Save; no menu entry leads to it.
constexpr int ID_FILE_SAVE = 57603;
constexpr int ID_APP_EXIT = 57665;
constexpr int ID_VIEW_STATUS_BAR = 59393;
constexpr int ID_VIEW_TASK_BAR = 32901;
constexpr int ID_FIND_MESSAGE = 32879;
constexpr int ID_APP_ABOUT = 57664;
constexpr int ID_SOFTWARE_HELP = 32865;
// Reached by id only: no menu entry leads to these two.
constexpr int ID_ADVANCED_SETTINGS = 32869;
constexpr int ID_ADVANCE_SCAN_SETTINGS = 32877;
constexpr int ID_STOP_PROCESS = 32871;
constexpr int ID_REPORT_ITEM_TYPES = 5000;
constexpr int ID_REPORT_BY_DATE = 5001;
constexpr int ID_REPORT_BY_SENDER = 5002;
constexpr int ID_REPORT_INTERACTION = 5003;
constexpr int ID_LOOK_OFFICE_2007_BLACK = 32839;
constexpr int ID_SAVE_SNAPSHOT = 31446;
constexpr int ID_LOAD_SNAPSHOT = 31447;
