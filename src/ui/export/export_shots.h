// Sample states of the export windows for the screenshots.
#pragma once

class QWidget;

QWidget *make_export_dir_shot();
QWidget *make_export_progress_shot();          // half-way
QWidget *make_export_progress_finished_shot(); // ended, two files failed
