#pragma once
// The save run (the saving wizard and the savers it drives) is not part of
// the program yet. Every command that would start one ends here and says so
// in one box, rather than doing nothing; the run takes this function's place.
void ShowSaveRunPending();
