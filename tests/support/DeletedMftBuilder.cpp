#include "DeletedMftBuilder.h"

#include "NtfsBuilder.h"

SyntheticRecord syntheticRecord(uint32_t number, uint16_t flags, uint32_t parent, const QString &name, int64_t size)
{
    SyntheticRecord s;
    s.number = number;
    s.flags = flags;
    s.parent = parent;
    s.name = name;
    s.size = size;
    return s;
}

QByteArray buildMftRecord(const SyntheticRecord &s)
{
    ntfsb::RecordBuilder b(s.number, s.flags, s.usn);
    b.standardInformation();
    if (s.paddingBytes > 0)
        b.filler(s.paddingBytes);
    if (s.withFileName) {
        ntfsb::FileNameSpec fn;
        fn.parent = s.parent;
        if (s.dosNameFirst) {
            fn.name = QStringLiteral("SHORT~1");
            fn.nameSpace = 2;
            b.fileName(fn);
        }
        fn.name = s.name;
        fn.nameSpace = s.dosNameFirst ? 1 : 3;
        b.fileName(fn);
    }
    if (s.flags == 0 || s.flags == 1) {
        if (s.nonResident)
            b.nonResident(0x80, ntfsb::runList({{1, 0x10}}), uint64_t(s.size));
        else
            b.resident(0x80, s.residentData.isEmpty() ? QByteArray(int(s.size), 'x') : s.residentData);
    }
    b.end();
    return b.onDisk();
}

QByteArray buildMftRegion(const QList<SyntheticRecord> &records, int count)
{
    QByteArray region(count * 1024, '\0');
    for (const SyntheticRecord &s : records)
        if (int(s.number) < count)
            region.replace(int(s.number) * 1024, 1024, buildMftRecord(s));
    return region;
}

QList<SyntheticRecord> systemRecords()
{
    QList<SyntheticRecord> list;
    const char *names[] = {"$MFT", "$MFTMirr", "$LogFile", "$Volume", "$AttrDef", "."};
    for (uint32_t n = 0; n <= 5; ++n) {
        SyntheticRecord s;
        s.number = n;
        s.name = QString::fromLatin1(names[n]);
        s.flags = n == 5 ? 3 : 1;
        list << s;
    }
    return list;
}
