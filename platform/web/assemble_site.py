"""Puts the static site together from the page's sources and the built toys.

    assemble_site.py --src platform/web/site --modules DIR --out DIR --toys "a;b" --version V \
        --screen "POK_LCD_W=W;POK_LCD_H=H;POK_SCREEN_W=W2;POK_SCREEN_H=H2;POK_FRAME_PERIOD_MS=MS"

Every file the page loads gets a name with its content hash (page.1a2b3c4d5e.js), so the server can let
browsers keep it for good; index.html, manifest.webmanifest and sw.js keep their names and point at the
hashed ones (an @name@ in them is the hashed name of name, or one of the screen's sizes: @POK_LCD_W@).
index.html carries page.css inline (in place of <!--inline page.css-->: nothing to wait for before the
first paint) and the toy menu's buttons (in place of <!--toy buttons-->). site.js carries the toy list,
in the order given, and the screen's sizes (the build takes them from platform/sdk/Hardware.h). sw.js
learns the file list (the page's files apart from the toys', and the toys' separately) and its cache's
version, a hash over every file it keeps, index.html included, so that any change of the site is a new
worker.
Compressible files also get .gz and .br copies (brotli when the tool is installed) for the server to
send as they are. Files are rewritten only when their content changes; files of earlier builds go.
"""
import argparse
import gzip
import hashlib
import html
import json
import os
import re
import shutil
import subprocess
import sys

# The page's scripts, each loaded by index.html (page.js last); motion.js also goes into the desktop
# player's phone page.
PAGE_SCRIPTS = ['motion.js', 'buttons.js', 'tilt.js', 'serial.js', 'pacing.js', 'toy.js', 'layout.js', 'session.js', 'timeline.js', 'page.js']
HASHED_SOURCES = PAGE_SCRIPTS + ['icons/icon-32.png', 'icons/icon-192.png', 'icons/icon-512.png',
                  'icons/icon-maskable-512.png']
TEMPLATES = ['index.html', 'manifest.webmanifest']
COMPRESSIBLE = ('.html', '.js', '.css', '.wasm', '.webmanifest', '.json')


def digest(data):
    return hashlib.sha256(data).hexdigest()[:10]


def hashed_name(name, data):
    stem, ext = os.path.splitext(os.path.basename(name))
    return f'{stem}.{digest(data)}{ext}'


def write_if_changed(path, data):
    try:
        with open(path, 'rb') as f:
            if f.read() == data:
                return False
    except FileNotFoundError:
        pass
    tmp = path + '.tmp'
    with open(tmp, 'wb') as f:
        f.write(data)
    os.replace(tmp, path)
    return True


def substitute(text, names, where):
    def one(m):
        if m.group(1) not in names:
            sys.exit(f'{where}: no file {m.group(1)} in the site')
        return names[m.group(1)]
    return re.sub(r'@([A-Za-z0-9_.-]+)@', one, text)


WORD_KEYS = ('title', 'description', 'tilt', 'arrows', 'a', 'b', 'c')


def toy_words(folder, toy):
    """A toy's title, description and what its controls do; its name as the title where it says none."""
    words = dict.fromkeys(WORD_KEYS, '')
    path = os.path.join(folder, f'{toy}.json') if folder else None
    if path and os.path.exists(path):
        with open(path, encoding='utf-8') as f:
            words.update({k: v for k, v in json.load(f).items() if k in WORD_KEYS and isinstance(v, str)})
    words['title'] = words['title'] or toy
    return words


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument('--src', required=True)
    p.add_argument('--modules', required=True, help='where the toys NAME.js and NAME.wasm were linked')
    p.add_argument('--out', required=True)
    p.add_argument('--toys', required=True, help='the toy names, ;-separated, in menu order')
    p.add_argument('--words', help='where the build wrote each toy\'s words, NAME.json (from its about.txt)')
    p.add_argument('--version', required=True)
    p.add_argument('--screen', required=True,
                   help='NAME=VALUE;... for POK_LCD_W, POK_LCD_H, POK_SCREEN_W, POK_SCREEN_H, POK_FRAME_PERIOD_MS')
    a = p.parse_args()
    toys = [t for t in a.toys.split(';') if t]
    sizes = dict(pair.split('=', 1) for pair in a.screen.split(';') if pair)
    missing = sorted({'POK_LCD_W', 'POK_LCD_H', 'POK_SCREEN_W', 'POK_SCREEN_H', 'POK_FRAME_PERIOD_MS'} - set(sizes))
    if missing or not all(v.isdigit() for v in sizes.values()):
        sys.exit(f'--screen: give whole numbers for {", ".join(missing) or "every size"}')

    out = {}    # site file name -> content
    names = {}  # source name -> hashed name
    for src in HASHED_SOURCES:
        data = open(os.path.join(a.src, src), 'rb').read()
        names[os.path.basename(src)] = hashed_name(src, data)
        out[names[os.path.basename(src)]] = data

    site = {'version': None, 'toys': [],
            'lcd': [int(sizes['POK_LCD_W']), int(sizes['POK_LCD_H'])],
            'screen': [int(sizes['POK_SCREEN_W']), int(sizes['POK_SCREEN_H'])],
            'frameMs': int(sizes['POK_FRAME_PERIOD_MS'])}
    for toy in toys:
        entry = {'name': toy, 'words': toy_words(a.words, toy)}
        for ext in ('js', 'wasm'):
            data = open(os.path.join(a.modules, f'{toy}.{ext}'), 'rb').read()
            entry[ext] = hashed_name(f'{toy}.{ext}', data)
            out[entry[ext]] = data
        site['toys'].append(entry)

    # The build's version: the project's, and a hash of everything the page can load.
    build = hashlib.sha256()
    for name in sorted(out):
        build.update(name.encode() + b'\0' + out[name])
    site['version'] = f'{a.version}+{build.hexdigest()[:10]}'
    site_js = ('// Generated by assemble_site.py: the toys of this build and their files.\n'
               f'window.POKITTO_SITE = {json.dumps(site, indent=1)};\n').encode()
    names['site.js'] = hashed_name('site.js', site_js)
    out[names['site.js']] = site_js

    # A script of the folder left out here would be missing from the site and its offline copy.
    unlisted = sorted(set(f for f in os.listdir(a.src) if f.endswith('.js')) - set(PAGE_SCRIPTS) - {'sw.js'})
    if unlisted:
        sys.exit(f'{a.src}: {", ".join(unlisted)} not in PAGE_SCRIPTS')
    names.update(sizes)
    for t in TEMPLATES:
        text = open(os.path.join(a.src, t), encoding='utf-8').read()
        if t == 'index.html':
            unloaded = [n for n in PAGE_SCRIPTS if f'<script src="@{n}@" defer></script>' not in text]
            if unloaded:
                sys.exit(f'index.html loads no {", ".join(unloaded)}')
            for marker in ('<!--inline page.css-->', '<!--toy buttons-->', '<!--toys described-->'):
                if marker not in text:
                    sys.exit(f'index.html has no {marker}')
            css = open(os.path.join(a.src, 'page.css'), encoding='utf-8').read()
            text = text.replace('<!--inline page.css-->', '<style>\n' + css.rstrip('\n') + '\n</style>')
            esc = lambda t: html.escape(t, quote=True)
            text = text.replace('<!--toy buttons-->', ''.join(
                f'<button type="button" data-toy="{e["name"]}" aria-pressed="false" title="{esc(e["words"]["description"])}">'
                f'{esc(e["words"]["title"])}</button>' for e in site['toys']))
            # The page's description: the toys', each in its own words.
            about = '; '.join(esc(e['words']['title'] + (': ' + e['words']['description'] if e['words']['description'] else ''))
                              for e in site['toys'])
            text = text.replace('<!--toys described-->', about or 'no toys in this build')
        out[t] = substitute(text, names, t).encode()

    # The worker's version: a hash over every file it keeps, the templates included.
    kept = hashlib.sha256()
    for name in sorted(out):
        kept.update(name.encode() + b'\0' + out[name])
    toy_files = sorted(entry[ext] for entry in site['toys'] for ext in ('js', 'wasm'))
    files = ['./'] + sorted(set(out) - set(toy_files))
    sw = open(os.path.join(a.src, 'sw.js'), encoding='utf-8').read()
    sw = (sw.replace('@VERSION@', f'{a.version}+{kept.hexdigest()[:10]}').replace('@FILES@', json.dumps(files))
          .replace('@TOY_FILES@', json.dumps(toy_files)))
    out['sw.js'] = sw.encode()

    brotli = shutil.which('brotli')
    os.makedirs(a.out, exist_ok=True)
    keep = set()
    for name, data in out.items():
        path = os.path.join(a.out, name)
        keep.add(name)
        changed = write_if_changed(path, data)
        if not name.endswith(COMPRESSIBLE):
            continue
        keep.update([name + '.gz'] + ([name + '.br'] if brotli else []))
        if changed or not os.path.exists(path + '.gz'):
            write_if_changed(path + '.gz', gzip.compress(data, 9, mtime=0))
        if brotli and (changed or not os.path.exists(path + '.br')):
            subprocess.run([brotli, '-f', '-q', '11', '-o', path + '.br', path], check=True)
    for name in os.listdir(a.out):
        full = os.path.join(a.out, name)
        if name not in keep and os.path.isfile(full):
            os.remove(full)
    return 0


if __name__ == '__main__':
    sys.exit(main())
