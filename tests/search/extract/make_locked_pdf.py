#!/usr/bin/env python3
# Writes data/locked.pdf: a one-page PDF protected by a user password
# ("mildas", standard security handler, revision 2, 40-bit RC4) whose page
# says "mitsumori 見積" (the Japanese part in a CID font's Identity-H codes).
# Without the password the text cannot be read.
import hashlib, os

PAD = bytes.fromhex('28BF4E5E4E758A4164004E56FFFA01082E2E00B6D0683E802F0CA9FE6453697A')

def rc4(key, data):
    s = list(range(256)); j = 0
    for i in range(256):
        j = (j + s[i] + key[i % len(key)]) % 256; s[i], s[j] = s[j], s[i]
    i = j = 0; out = bytearray()
    for b in data:
        i = (i + 1) % 256; j = (j + s[i]) % 256; s[i], s[j] = s[j], s[i]
        out.append(b ^ s[(s[i] + s[j]) % 256])
    return bytes(out)

def pad(pw): return (pw + PAD)[:32]

user, owner, perms = b'mildas', b'owner-mildas', -4
doc_id = hashlib.md5(b'mildas locked fixture').digest()
o = rc4(hashlib.md5(pad(owner)).digest()[:5], pad(user))
key = hashlib.md5(pad(user) + o + (perms & 0xFFFFFFFF).to_bytes(4, 'little') + doc_id).digest()[:5]
u = rc4(key, PAD)

def obj_key(num): return hashlib.md5(key + num.to_bytes(3, 'little') + b'\0\0').digest()[:10]

content = b'BT /F1 12 Tf 50 800 Td (mitsumori) Tj ET BT /F2 12 Tf 50 780 Td <898B7A4D> Tj ET\n'
cmap = (b'/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /T def /CMapType 2 def\n'
        b'1 begincodespacerange <0000> <FFFF> endcodespacerange\n'
        b'2 beginbfrange <8900> <89FF> <8900> <7A00> <7AFF> <7A00> endbfrange\n'
        b'endcmap CMapName currentdict /CMap defineresource pop end end\n')
enc_content = rc4(obj_key(4), content)
enc_cmap = rc4(obj_key(7), cmap)
objs = [
    b'<< /Type /Catalog /Pages 2 0 R >>',
    b'<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
    b'<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 5 0 R /F2 6 0 R >> >> /Contents 4 0 R >>',
    b'<< /Length %d >>\nstream\n' % len(enc_content) + enc_content + b'\nendstream',
    b'<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>',
    b'<< /Type /Font /Subtype /Type0 /BaseFont /M /Encoding /Identity-H /DescendantFonts [8 0 R] /ToUnicode 7 0 R >>',
    b'<< /Length %d >>\nstream\n' % len(enc_cmap) + enc_cmap + b'\nendstream',
    b'<< /Type /Font /Subtype /CIDFontType0 /BaseFont /M /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /DW 1000 >>',
    b'<< /Filter /Standard /V 1 /R 2 /O <' + o.hex().encode() + b'> /U <' + u.hex().encode() + b'> /P %d >>' % perms,
]
out = bytearray(b'%PDF-1.4\n%\xe2\xe3\xcf\xd3\n'); offs = []
for i, body in enumerate(objs, 1):
    offs.append(len(out)); out += b'%d 0 obj\n' % i + body + b'\nendobj\n'
xref = len(out)
out += b'xref\n0 %d\n0000000000 65535 f \n' % (len(objs) + 1)
for off in offs: out += b'%010d 00000 n \n' % off
out += (b'trailer\n<< /Size %d /Root 1 0 R /Encrypt 9 0 R /ID [<' % (len(objs) + 1) + doc_id.hex().encode()
        + b'> <' + doc_id.hex().encode() + b'>] >>\nstartxref\n%d\n%%%%EOF\n' % xref)
here = os.path.dirname(os.path.abspath(__file__))
open(os.path.join(here, 'data', 'locked.pdf'), 'wb').write(out)
