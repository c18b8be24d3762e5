/*
 * Empties the tree model, gives it one header label per TreeColumn, then tells the UI the tree was
 * reset.
 */
#include "tree/TreeModel.h"

#include "state/Recovery.h"

#include "tree/NodeModel.h"

void resetTree(Recovery &r)
{
    r.model->clear();
    // Labels must stay in TreeColumn order, since each names the column of the same index.
    r.model->setHorizontalHeaderLabels({QStringLiteral("文件名"), QStringLiteral("文件大小"), QStringLiteral("创建时间"),
                                        QStringLiteral("文件系统"), QStringLiteral("分区起始扇区"),
                                        QStringLiteral("MFT起始扇区"), QStringLiteral("MFT索引号"),
                                        QStringLiteral("簇大小"), QStringLiteral("读取"),
                                        QStringLiteral("最后访问时间"), QStringLiteral("检查结果")});
    r.ui.treeReset();
}
