// Screenshots of the scanning page: a scan of a small floppy image made on the spot (a few
// folders, text files and a picture, one file deleted), shown while the carving waits paused, and
// once the scan has finished with the tree open, a folder listed and one file checked.
#pragma once

class QWidget;

QWidget *make_scanning_running_shot();
QWidget *make_scanning_done_shot();
