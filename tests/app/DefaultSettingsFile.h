// The settings file the built-in values give, byte for byte; shared by the settings and
// end-to-end tests.
#pragma once
#include <string>

// What the settings writer produces for the built-in values.
inline const std::string defaultSettingsFile =
    "<VexalPreview>\n"
    "    <SelectedReceiverFamily></SelectedReceiverFamily>\n"
    "    <YAxisInverted>1</YAxisInverted>\n"
    "    <ReceiverLayout>1</ReceiverLayout>\n"
    "    <GridRow>2</GridRow>\n"
    "    <GridColumn>5</GridColumn>\n"
    "    <WindowSizeAutomatic>0</WindowSizeAutomatic>\n"
    "    <RecordingPath></RecordingPath>\n"
    "    <ScreenshotWidth>1920</ScreenshotWidth>\n"
    "    <ScreenshotHeight>1080</ScreenshotHeight>\n"
    "    <ScreenshotFormat>0</ScreenshotFormat>\n"
    "    <VideoRecordingWidth>1920</VideoRecordingWidth>\n"
    "    <VideoRecordingHeight>1080</VideoRecordingHeight>\n"
    "    <VideoRecordingFPS>30.000000000</VideoRecordingFPS>\n"
    "    <VideoRecordingCodec>Hap</VideoRecordingCodec>\n"
    "</VexalPreview>\n";
