#!/usr/bin/env bash
# Writes data/vertical_lo.pdf: a page of vertical Japanese text (縦書き,
# page writing mode tb-rl, IPAGothic 12 pt, justified) as LibreOffice exports
# it: each glyph placed down the page with a horizontal font, so poppler sees
# one-character words whose boxes overlap their neighbours in the column and
# touch the next column. Needs soffice (libreoffice-writer) and
# fonts-ipafont-gothic; run by hand, the PDF is committed.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cat > "$tmp/vertical_lo.fodt" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.text">
<office:font-face-decls><style:font-face style:name="IPAGothic" svg:font-family="IPAGothic"/></office:font-face-decls>
<office:styles><style:default-style style:family="paragraph"><style:text-properties style:font-name="IPAGothic" fo:font-size="12pt" style:font-name-asian="IPAGothic" style:font-size-asian="12pt"/></style:default-style></office:styles>
<office:automatic-styles>
<style:page-layout style:name="pm1"><style:page-layout-properties fo:page-width="10cm" fo:page-height="8cm" style:writing-mode="tb-rl" fo:margin-top="1cm" fo:margin-bottom="1cm" fo:margin-left="1cm" fo:margin-right="1cm"/></style:page-layout>
<style:style style:name="P1" style:family="paragraph"><style:paragraph-properties fo:text-align="justify"/></style:style>
</office:automatic-styles>
<office:master-styles><style:master-page style:name="Standard" style:page-layout-name="pm1"/></office:master-styles>
<office:body><office:text>
<text:p text:style-name="P1">縦書きの文章を試します。十勝平野の小麦畑が広がる景色は、夏になると一面の金色に変わります。</text:p>
<text:p text:style-name="P1">二つ目の段落です。</text:p>
</office:text></office:body></office:document>
XML
soffice --headless --convert-to pdf --outdir "$tmp" "$tmp/vertical_lo.fodt" >/dev/null
cp "$tmp/vertical_lo.pdf" "$here/data/vertical_lo.pdf"
