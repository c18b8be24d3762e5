#pragma once
// Size and count of the ticked items.
struct Recovery;

void SelectedFileSize(Recovery &r);
// Stops a running size computation.
void StopFileSize(Recovery &r);
