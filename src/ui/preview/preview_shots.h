// Sample states of the preview window for the screenshots.
#pragma once

class QWidget;

QWidget *make_preview_jpeg_shot();
QWidget *make_preview_text_shot();
QWidget *make_preview_none_shot();
// A landscape picture as JPEG bytes (also a test picture).
class QByteArray;
QByteArray sample_jpeg(int width, int height);
