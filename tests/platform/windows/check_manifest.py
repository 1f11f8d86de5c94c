#!/usr/bin/env python3
"""Checks that each Windows program given carries its application manifest as the loader reads it:
resource 1 of type RT_MANIFEST (24), asking for asInvoker, Windows 10/11 and long paths."""
import struct
import sys

RT_MANIFEST = 24
WANTED = (b'level="asInvoker"', b'{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}', b'<ws2:longPathAware>true</ws2:longPathAware>')


def manifest(path):
    data = open(path, 'rb').read()
    pe = struct.unpack_from('<I', data, 0x3C)[0]
    if data[pe:pe + 4] != b'PE\0\0':
        raise ValueError('not a PE file')
    sections, optional_size = struct.unpack_from('<H12xH', data, pe + 6)
    optional = pe + 24
    magic = struct.unpack_from('<H', data, optional)[0]
    directories = optional + (112 if magic == 0x20B else 96)
    rsrc_rva, _ = struct.unpack_from('<II', data, directories + 2 * 8)  # the resource directory
    table = optional + optional_size

    def offset(rva):
        for i in range(sections):
            _, size, address, raw_size, raw = struct.unpack_from('<8sIIII', data, table + 40 * i)
            if address <= rva < address + max(size, raw_size):
                return raw + rva - address
        raise ValueError('address outside every section')

    base = offset(rsrc_rva)

    def entries(directory):
        named, ids = struct.unpack_from('<HH', data, base + directory + 12)
        for i in range(named + ids):
            name, target = struct.unpack_from('<II', data, base + directory + 16 + 8 * i)
            yield name, target

    for kind, types in entries(0):
        if kind != RT_MANIFEST or not types & 0x80000000:
            continue
        for ident, languages in entries(types & 0x7FFFFFFF):
            if ident != 1 or not languages & 0x80000000:
                continue
            for _, leaf in entries(languages & 0x7FFFFFFF):
                rva, size = struct.unpack_from('<II', data, base + leaf)
                return data[offset(rva):offset(rva) + size]
    return None


failed = False
for program in sys.argv[1:]:
    text = manifest(program)
    missing = [w.decode() for w in WANTED if text is None or w not in text]
    if text is None:
        print(f'{program}: no manifest resource (type 24, id 1)')
    elif missing:
        print(f'{program}: the manifest lacks {", ".join(missing)}')
    else:
        print(f'{program}: manifest with asInvoker, Windows 10/11 and longPathAware')
    failed = failed or bool(missing)
sys.exit(1 if failed or not sys.argv[1:] else 0)
