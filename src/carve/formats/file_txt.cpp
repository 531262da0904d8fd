// Text: files that begin with a known header line ("tx?") and other text recognised by its content
// ("txt").
#include "carve/formats/format_list.h"

void register_txth(format_stats_t *stats) { (void)stats; }
void register_txt(format_stats_t *stats) { (void)stats; }

const format_descriptor_t format_txth = {
    .extension = "tx?",
    .description = "Text files with header: rtf,xml,xhtml,mbox/imm,pm,ram,reg,sh,slk,stp,jad,url",
    .register_checks = register_txth};

const format_descriptor_t format_txt = {
    .extension = "txt",
    .description = "Other text files: txt,html,asp,bat,C,jsp,perl,php,py/emlx... scripts",
    .register_checks = register_txt};
