// The settings file data/settings.xml: read at start-up and written at exit by VexalPreview.
#pragma once

class VexalPreview;

// data/settings.xml: the fourteen saved fields of the application object.

// Sets the fields whose keys the file holds; a file that cannot be loaded is logged and every
// field keeps its value, whatever part of the file could be read.
void readSettingsFile(VexalPreview& app);

// Replaces the whole file with the current values, creating the data folder when missing. A
// file there that cannot be loaded, or a folder, is kept as settings.xml.unreadable, and that
// is logged; a file that cannot be written is not saved, which is logged too.
void writeSettingsFile(const VexalPreview& app);
