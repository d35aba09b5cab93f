// The settings file data/settings.xml: read at start-up and written at exit by VexalPreview.
#pragma once

class VexalPreview;

// data/settings.xml: the fourteen saved fields of the application object.

// Sets the fields whose keys the file holds; a file that cannot be loaded is logged and the
// fields keep their values.
void readSettingsFile(VexalPreview& app);

// Replaces the whole file with the current values, creating the data folder when missing.
// Reports nothing: a file that cannot be written is simply not saved.
void writeSettingsFile(const VexalPreview& app);
