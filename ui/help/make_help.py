"""Stages the help project for the help compiler: the pages and the project file as they are
(UTF-8 pages that say so), the contents and index in GB2312, the code page in which the help
viewer reads the sitemaps of a help file in Chinese (PRC), and the program's topic numbers.
Usage: make_help.py SOURCE_DIR TOPICS_HEADER STAGE_DIR"""
import pathlib
import shutil
import sys

source, header, stage = (pathlib.Path(a) for a in sys.argv[1:4])
stage.mkdir(parents=True, exist_ok=True)
for path in source.iterdir():
    if path.suffix in (".htm", ".hhp"):
        shutil.copyfile(path, stage / path.name)
    elif path.suffix in (".hhc", ".hhk"):
        (stage / path.name).write_bytes(path.read_text(encoding="utf-8").encode("gb2312"))
shutil.copyfile(header, stage / header.name)
