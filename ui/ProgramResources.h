#pragma once
// Registers the program's resources (fixed preview pages); they live in a static
// library, so nothing pulls them in unless asked. Safe to call more than once.
void InitProgramResources();
