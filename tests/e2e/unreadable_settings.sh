#!/usr/bin/env bash
# A settings file the program cannot read (a DOCTYPE declaring an entity before valid settings):
# reported at start-up, the built-in settings used, and at the end the file is kept beside the
# new one, byte for byte, and the log says where.
source "$(dirname "$0")/lib.sh"
e2e_init "$@"

mkdir -p "$APP_DIR/data"
printf '%s\n' '<!DOCTYPE VexalPreview [<!ENTITY a "b">]>' '<VexalPreview>' \
    '    <GridRow>7</GridRow>' "    <RecordingPath>$WORK/mine</RecordingPath>" '</VexalPreview>' \
    > "$APP_DIR/data/settings.xml"
cp "$APP_DIR/data/settings.xml" "$WORK/original.xml"

start_program
poll 20 grep -qxF "[error] Application Settings xml file not loaded. Check file path" "$WORK/program.log" ||
    fail "the unreadable settings file was not reported"
kill -TERM "$PROGRAM_PID"
expect_program_exit

cmp -s "$WORK/original.xml" "$APP_DIR/data/settings.xml.unreadable" || fail "the unreadable file was not kept whole"
expect_saved GridRow 2 RecordingPath ""
grep -qF "could not be read; it was kept as $APP_DIR/data/settings.xml.unreadable and replaced by the current settings" \
    "$WORK/program.log" || fail "the log does not say where the file was kept"
echo "PASS"
