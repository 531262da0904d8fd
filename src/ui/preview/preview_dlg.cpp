#include "ui/preview/preview_dlg.h"

CPreView::CPreView(QWidget *parent) : CSkinDialog(153, QStringLiteral("Kovrinta_Resource/preview/preview.xml"), parent) {}

void CPreView::preview_file(scan_page &, file_ref) {}
