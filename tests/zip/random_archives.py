#!/usr/bin/env python3
"""Random archives written by Python's zipfile, and damaged copies of them.

    random_archives.py SEED ARCHIVES COPIES FOLDER

FOLDER receives sound/N.zip with the tree Python extracts from it in
sound/N.tree/, damaged/N.zip, and a manifest, one line each:

    sound N
    copy N SOURCE REFUSED     (REFUSED: 1 when Python refuses the copy)

Archives mix stored and deflated entries, data descriptors (written to a
stream that cannot seek), Zip64 records forced on some entries, UTF-8 names,
blanks and dots at the ends of names, empty files, folder entries, entry and
archive comments, and one trailing byte on some. Copies are cut short or have
one byte flipped.
"""
import io
import os
import random
import sys
import zipfile

ALPHABET = 'abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 .-_~' + 'é' + 'Ж' + 'ß' + '中'
DATE = (2021, 3, 4, 5, 6, 8)


class NoSeek(io.RawIOBase):
    """A stream that cannot seek: zipfile then writes data descriptors."""

    def __init__(self, f):
        self.f = f

    def writable(self):
        return True

    def write(self, b):
        return self.f.write(b)

    def tell(self):
        return self.f.tell()

    def seekable(self):
        return False

    def seek(self, *a):
        raise OSError('no seek')


def part(rng):
    while True:
        text = ''.join(rng.choice(ALPHABET) for _ in range(rng.randint(1, 8)))
        if text not in ('.', '..'):
            return text


def data(rng):
    size = rng.choice([0, 1, rng.randint(2, 300), rng.randint(300, 5000), rng.randint(5000, 70000)])
    if rng.random() < 0.5:
        return rng.randbytes(size)
    words = [b'crew ', b'world ', b'zip ', b'avatar ', b'\r\n']
    out = b''.join(rng.choice(words) for _ in range(size // 4 + 1))
    return out[:size]


def make_archive(rng):
    folders = set()
    files = {}
    for _ in range(rng.randint(1, 12)):
        depth = rng.randint(0, 2)
        path = [part(rng) for _ in range(depth)]
        name = '/'.join(path + [part(rng)])
        # No name may be both a file and a folder.
        prefixes = {'/'.join(path[:i]) for i in range(1, depth + 1)}
        if name in files or name in folders or prefixes & set(files):
            continue
        if any(f.startswith(name + '/') for f in files):
            continue
        folders |= prefixes
        files[name] = data(rng)
    empty = [] if rng.random() < 0.5 else [part(rng) + '/' + part(rng)]
    empty = [e for e in empty if e not in files and e.split('/')[0] not in files]
    out = io.BytesIO()
    seekable = rng.random() < 0.6
    with zipfile.ZipFile(out if seekable else NoSeek(out), 'w') as z:
        if rng.random() < 0.3:
            z.comment = rng.randbytes(rng.randint(1, 40))
        for folder in sorted(folders | set(empty)):
            if rng.random() < 0.5 or folder in empty:
                z.writestr(zipfile.ZipInfo(folder + '/', DATE), b'')
        for name, content in files.items():
            info = zipfile.ZipInfo(name, DATE)
            info.compress_type = rng.choice([zipfile.ZIP_STORED, zipfile.ZIP_DEFLATED])
            info.external_attr = 0o644 << 16
            if rng.random() < 0.2:
                info.comment = b'entry comment'
            if rng.random() < 0.25:
                with z.open(info, 'w', force_zip64=True) as w:
                    w.write(content)
            else:
                z.writestr(info, content)
    archive = out.getvalue()
    if rng.random() < 0.2:
        archive += b'\0'
    return archive


def refused(path, scratch):
    try:
        with zipfile.ZipFile(path) as z:
            if z.testzip() is not None:
                return True
            z.extractall(scratch)
    except Exception:
        return True
    return False


def main():
    seed, count, copies, folder = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
    rng = random.Random(seed)
    os.makedirs(os.path.join(folder, 'sound'))
    os.makedirs(os.path.join(folder, 'damaged'))
    lines = []
    sound = []
    for n in range(count):
        archive = make_archive(rng)
        path = os.path.join(folder, 'sound', '%d.zip' % n)
        with open(path, 'wb') as f:
            f.write(archive)
        with zipfile.ZipFile(path) as z:
            z.extractall(os.path.join(folder, 'sound', '%d.tree' % n))
        sound.append(archive)
        lines.append('sound %d' % n)
    scratch = os.path.join(folder, 'scratch')
    for n in range(copies):
        source = rng.randrange(count)
        archive = bytearray(sound[source])
        if rng.random() < 0.5:
            archive = archive[:rng.randrange(len(archive))]
        else:
            at = rng.randrange(len(archive))
            archive[at] ^= rng.randint(1, 255)
        path = os.path.join(folder, 'damaged', '%d.zip' % n)
        with open(path, 'wb') as f:
            f.write(archive)
        lines.append('copy %d %d %d' % (n, source, 1 if refused(path, os.path.join(scratch, str(n))) else 0))
    with open(os.path.join(folder, 'manifest'), 'w') as f:
        f.write('\n'.join(lines) + '\n')


if __name__ == '__main__':
    main()
