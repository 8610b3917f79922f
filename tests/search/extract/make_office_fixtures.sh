#!/usr/bin/env bash
# Saves the office fixtures of data/office/ with LibreOffice from the flat
# OpenDocument sources beside them: writer.fodt as .odt, .docx, .doc and .rtf;
# calc.fods as .ods, .xlsx and .xls; impress.fodp as .odp, .pptx and .ppt.
# The .ppt is kept gzipped: LibreOffice writes a 440 kB preview bitmap into
# its summary stream that no setting turns off. Needs LibreOffice
# (libreoffice-writer-nogui, -calc-nogui, -impress-nogui); run by hand when a
# source changes, and commit what it wrote.
set -euo pipefail
cd "$(dirname "$0")/data/office"
profile=$(mktemp -d)
trap 'rm -rf "$profile"' EXIT
mkdir -p "$profile/user"
# No thumbnail in the saved files, so that they stay a few kB; formulas
# calculated on load, so that their results are saved with them.
cat >"$profile/user/registrymodifications.xcu" <<'XCU'
<?xml version="1.0" encoding="UTF-8"?>
<oor:items xmlns:oor="http://openoffice.org/2001/registry" xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
<item oor:path="/org.openoffice.Office.Common/Save/Document"><prop oor:name="GenerateThumbnail" oor:op="fuse"><value>false</value></prop></item>
<item oor:path="/org.openoffice.Office.Calc/Formula/Load"><prop oor:name="ODFRecalcMode" oor:op="fuse"><value>0</value></prop></item>
</oor:items>
XCU
save() { soffice "-env:UserInstallation=file://$profile" --headless --convert-to "$2" "$1" >/dev/null; }
for f in odt docx doc rtf; do save writer.fodt "$f"; done
for f in ods xlsx xls; do save calc.fods "$f"; done
for f in odp pptx ppt; do save impress.fodp "$f"; done
gzip -9 -n -f impress.ppt
ls -l
