/*
 * Builds the program's command line from one static table of option groups, where each entry gives
 * a name, a value placeholder (empty for a switch), a bitmask of the modes it may appear in,
 * whether it chooses a mode, and its help lines. The ProgramArguments constructor registers every
 * entry with QCommandLineParser, checks for options left without a value, and then parses. It then
 * picks the mode from the options that choose one and, only for command modes, works out why the
 * line cannot run. helpText walks the same table to lay out --help, and connectionArguments
 * rebuilds a shortened argument list from the parsed result.
 */
#include "app/commandline.h"

#include <QTextStream>

namespace tabel {

namespace {
// One bit per mode, taken from its position in the enum: Windows gives 1, Info 2, Database 4,
// Report 8 and Import 16.
constexpr unsigned bit(ProgramMode m)
{
    return 1u << unsigned(m);
}
// Info is left out, but that mode returns from the constructor before any option is checked
// against its modes.
constexpr unsigned kEveryMode = bit(ProgramMode::Windows) | bit(ProgramMode::Database) |
                                bit(ProgramMode::Report) | bit(ProgramMode::Import);
// The three modes that run without a window; Windows never has its options checked, so leaving it
// out refuses nothing there.
constexpr unsigned kCommands =
    bit(ProgramMode::Database) | bit(ProgramMode::Report) | bit(ProgramMode::Import);

// One option of the program: where it may stand, whether it chooses the mode, and its help.
struct OptionEntry
{
    QString name;
    QString valueName; // empty: a switch
    // Bitmask of the modes the option may be given in; commandRefusal tests it against the chosen
    // mode's bit.
    unsigned modes;
    // Counts as choosing a mode only when modes holds exactly that one mode's bit, since the
    // constructor compares the whole mask for equality.
    bool choosesMode;
    // helpText puts the first line beside the option and indents the rest under it.
    QString help; // its lines
};

// A part of the help: its heading and the options under it, in the order shown.
struct OptionGroup
{
    QString heading;
    QList<OptionEntry> options;
};

const QList<OptionGroup> &optionGroups()
{
    using M = ProgramMode;
    // Built once on the first call and returned by reference, so the pointers entry() hands out
    // stay valid. The order here is the order of --help and also the order in which the
    // constructor collects the modes chosen.
    static const QList<OptionGroup> groups = {
        {QStringLiteral("Подключение"),
         {{QStringLiteral("native"),
           {},
           kEveryMode,
           false,
           QStringLiteral("подключаться через libpq, а не через ODBC")},
          {QStringLiteral("user"), QStringLiteral("ИМЯ"), kEveryMode, false,
           QStringLiteral("личный вход на базе с личными входами (пароль из PGPASSWORD\nили спрашивается)")},
          {QStringLiteral("admin-user"), QStringLiteral("ИМЯ"), kCommands, false,
           QStringLiteral("администратор (вход PostgreSQL с правом создавать роли), от имени\n"
                          "которого выполняется команда")}}},
        {QStringLiteral("База данных"),
         {{QStringLiteral("check-database"),
           {},
           bit(M::Database),
           true,
           QStringLiteral("показать, чего не хватает базе для этой версии (ничего не меняет);\n"
                          "код выхода 0, если всё есть")},
          {QStringLiteral("prepare-database"),
           {},
           bit(M::Database),
           true,
           QStringLiteral("применить недостающие изменения базы (данные не удаляются)")},
          {QStringLiteral("secure-access"),
           {},
           bit(M::Database),
           true,
           QStringLiteral("перевести базу на личные входы (с --admin-user ИМЯ): права решает\n"
                          "сервер, общий вход теряет права на таблицы программы (спрашивает\n"
                          "подтверждение)")},
          {QStringLiteral("add-user"), QStringLiteral("ВХОД"), bit(M::Database), true,
           QStringLiteral("добавить пользователя базы с личными входами (с --role, --name)")},
          {QStringLiteral("role"), QStringLiteral("reports|entry|acceptance|full|worker"), bit(M::Database),
           false, QStringLiteral("роль добавляемого пользователя (worker: вход работника на его страницу)")},

          {QStringLiteral("name"), QStringLiteral("\"Фамилия И.О.\""), bit(M::Database), false,
           QStringLiteral("имя добавляемого пользователя")},
          {QStringLiteral("remove-user"), QStringLiteral("ВХОД"), bit(M::Database), true,
           QStringLiteral("удалить пользователя (его имя остаётся в истории)")},
          {QStringLiteral("set-password"), QStringLiteral("ВХОД"), bit(M::Database), true,
           QStringLiteral("задать пользователю новый пароль")},
          {QStringLiteral("list-users"), {}, bit(M::Database), true, QStringLiteral("список пользователей")},
          {QStringLiteral("password-stdin"),
           {},
           bit(M::Database),
           false,
           QStringLiteral("пароль одной строкой из stdin; без него спрашивается дважды\n"
                          "(команды пользователей выполняются с --admin-user ИМЯ или --user ИМЯ)")}}},
        {QStringLiteral("Перенос данных старой программы"),
         {{QStringLiteral("import"),
           {},
           bit(M::Import),
           true,
           QStringLiteral("перенести данные старой программы (источник ODBC \"Tabel\")")},
          {QStringLiteral("entries-from-legacy"),
           {},
           bit(M::Import),
           false,
           QStringLiteral("записи тоже из старой программы")},
          {QStringLiteral("legacy-source"), QStringLiteral("ТЕКСТ"), bit(M::Import), false,
           QStringLiteral("источник данных старой программы")},
          {QStringLiteral("target-source"), QStringLiteral("ТЕКСТ"), bit(M::Import), false,
           QStringLiteral("источник данных, в который идёт перенос")}}},
        {QStringLiteral("Отчёты без окна (для cron)"),
         {{QStringLiteral("report"), QStringLiteral("ОТЧЁТ"), bit(M::Report), true,
           QStringLiteral("workers, products, workers-detail, products-detail, pay-statements\n"
                          "(расчётные листки) за период --from … --to; timesheet (табель по\n"
                          "времени, как его печатает и выгружает окно) и payroll (файл для\n"
                          "бухгалтерии) за --month … --year")},
          {QStringLiteral("from"), QStringLiteral("ДД.ММ.ГГГГ"), bit(M::Report), false,
           QStringLiteral("начало периода")},
          {QStringLiteral("to"), QStringLiteral("ДД.ММ.ГГГГ"), bit(M::Report), false,
           QStringLiteral("конец периода; не входит в период, как в окне")},
          {QStringLiteral("kind"), QStringLiteral("all|finished|blanks"), bit(M::Report), false,
           QStringLiteral("изделия: все, готовые или заготовки")},
          {QStringLiteral("worker"), QStringLiteral("НОМЕР"), bit(M::Report) | bit(M::Database), false,
           QStringLiteral("с pay-statements: листок одного работника; с --role worker: чей вход\n"
                          "(без --password-stdin первый пароль придумывается и печатается)")},
          {QStringLiteral("month"), QStringLiteral("М"), bit(M::Report), false,
           QStringLiteral("с timesheet и payroll: месяц")},
          {QStringLiteral("year"), QStringLiteral("ГГГГ"), bit(M::Report), false,
           QStringLiteral("с timesheet и payroll: год")},
          {QStringLiteral("pdf"), QStringLiteral("ФАЙЛ"), bit(M::Report), false,
           QStringLiteral("записать отчёт в PDF")},
          {QStringLiteral("xlsx"), QStringLiteral("ФАЙЛ"), bit(M::Report), false,
           QStringLiteral("записать в Excel: timesheet и products (количество по изделиям)")},
          {QStringLiteral("csv"), QStringLiteral("ФАЙЛ"), bit(M::Report), false,
           QStringLiteral("с payroll: файл CSV для программы расчёта зарплаты (и ФАЙЛ.sha256)")},
          {QStringLiteral("xml"), QStringLiteral("ФАЙЛ"), bit(M::Report), false,
           QStringLiteral("с payroll: файл XML по схеме /usr/share/tabel/payroll.xsd (и ФАЙЛ.sha256)")},
          {QStringLiteral("encoding"), QStringLiteral("utf-8|cp1251"), bit(M::Report), false,
           QStringLiteral("с --csv: кодировка файла, по умолчанию utf-8 с меткой BOM")},
          {QStringLiteral("quiet"),
           {},
           bit(M::Report),
           false,
           QStringLiteral("без строк о ходе работы (их нет и без него, когда stderr не\n"
                          "терминал, как под cron); ошибки выводятся всегда")}}},
        {QStringLiteral("Справка"),
         {{QStringLiteral("version"), {}, bit(M::Info), true, QStringLiteral("версия и метка сборки")},
          {QStringLiteral("help"), {}, bit(M::Info), true, QStringLiteral("эта справка")}}},
    };
    return groups;
}

// Linear search by the name without dashes; returns nullptr for names not in the table, including
// "h" and "name=VALUE" forms.
const OptionEntry *entry(const QString &name)
{
    for (const OptionGroup &g : optionGroups())
        for (const OptionEntry &o : g.options)
            if (o.name == name)
                return &o;
    return nullptr;
}

// What a mode is called in a refusal.
QString modeWords(ProgramMode mode)
{
    // Only Database, Report and Import reach this from commandRefusal; Windows and Info fall to
    // the default.
    switch (mode) {
    case ProgramMode::Database:
        return QStringLiteral("командам базы данных");
    case ProgramMode::Report:
        return QStringLiteral("отчётам (--report)");
    case ProgramMode::Import:
        return QStringLiteral("переносу данных (--import)");
    default:
        return QStringLiteral("запуску окон программы");
    }
}

QString shown(const OptionEntry &o)
{
    // For example "--from ДД.ММ.ГГГГ" for an option with a value, or plain "--native" for a
    // switch.
    return QStringLiteral("--") + o.name + (o.valueName.isEmpty() ? QString() : u' ' + o.valueName);
}
} // namespace

ProgramArguments::ProgramArguments(const QStringList &arguments) : m_arguments(arguments)
{
    // A single dash before a word is read as a long option, so "-native" means --native. Options
    // after the database and server are still taken as options.
    m_parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    m_parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
    for (const OptionGroup &g : optionGroups())
        for (const OptionEntry &o : g.options) {
            QStringList names{o.name};
            // Only help gets a one-letter alias, so "h" is the only short name the parser knows.
            if (o.name == QLatin1String("help"))
                names << QStringLiteral("h");
            m_parser.addOption(QCommandLineOption(names, o.help, o.valueName));
        }
    // An option that takes a value, given last or followed by another option, is said as such; the
    // parser would take the next option for its value.
    for (qsizetype i = 1; i < arguments.size() && m_refusal.isEmpty(); ++i) {
        const QString &a = arguments.at(i);
        const OptionEntry *o = a.startsWith(QLatin1String("--")) ? entry(a.mid(2)) : nullptr;
        if (o && !o->valueName.isEmpty() &&
            (i + 1 >= arguments.size() || arguments.at(i + 1).startsWith(QLatin1String("--"))))
            m_refusal = QStringLiteral("После %1 нужно значение.").arg(a);
    }
    // A failed parse does not stop the choice of mode; its result is kept for commandRefusal.
    const bool parsed = m_parser.parse(arguments);
    // The mode: the first option that chooses one; help and version stand before anything else.
    QList<ProgramMode> chosen;
    QStringList choosers; // the option that chose each
    // Each mode is recorded once, with the first option in table order that set it. Two options
    // choosing the same mode therefore leave one chooser, and chosen.first() follows table order
    // rather than the order on the command line.
    for (const OptionGroup &g : optionGroups())
        for (const OptionEntry &o : g.options)
            for (ProgramMode m :
                 {ProgramMode::Info, ProgramMode::Database, ProgramMode::Report, ProgramMode::Import})
                if (o.choosesMode && o.modes == bit(m) && m_parser.isSet(o.name) && !chosen.contains(m)) {
                    chosen << m;
                    choosers << QStringLiteral("--") + o.name;
                }
    // Help or version wins over everything and drops any refusal from the value check, so "--help
    // --report" still shows the help.
    if (chosen.contains(ProgramMode::Info)) {
        m_mode = ProgramMode::Info;
        m_refusal.clear();
        return;
    }
    m_mode = chosen.isEmpty() ? ProgramMode::Windows : chosen.first();
    // Windows mode keeps no refusal at all, including one from the value check above.
    if (m_mode == ProgramMode::Windows) {
        m_refusal.clear(); // the windows take what they know, as before
        return;
    }
    // A missing-value refusal from the value check takes precedence over commandRefusal's
    // findings.
    if (m_refusal.isEmpty())
        m_refusal = commandRefusal(parsed, choosers);
}

QString ProgramArguments::commandRefusal(bool parsed, const QStringList &choosers) const
{
    // Different modes chosen together, for example --report with --import, are named in table
    // order.
    if (choosers.size() > 1)
        return QStringLiteral("Одна команда за раз: %1 и %2 вместе не выполняются.")
            .arg(choosers.at(0), choosers.at(1));
    // An unknown name gets one dash if it is a single letter and two otherwise. With none unknown,
    // the parser's own error text is shown.
    if (!parsed || !m_parser.unknownOptionNames().isEmpty()) {
        const QStringList unknown = m_parser.unknownOptionNames();
        return unknown.isEmpty()
                   ? m_parser.errorText()
                   : QStringLiteral("Неизвестный параметр %1%2. Список параметров: tabel --help.")
                         .arg(unknown.first().size() == 1 ? QStringLiteral("-") : QStringLiteral("--"),
                              unknown.first());
    }
    // The names come as written, so a one-letter name can only be "h" here, since unknown names
    // were refused above; it is looked up as help.
    for (const QString &name : m_parser.optionNames()) {
        const OptionEntry *o = entry(name.size() == 1 ? QStringLiteral("help") : name);
        // For example --pdf with --check-database gives Report's 8 against Database's 4, and 8 & 4
        // is 0, so the line is refused.
        if (o && !(o->modes & bit(m_mode)))
            return QStringLiteral("Параметр --%1 не относится к %2.").arg(o->name, modeWords(m_mode));
    }
    // At most two positional arguments are allowed, the database and the server; the third is the
    // one named.
    if (m_parser.positionalArguments().size() > 2)
        return QStringLiteral("Лишний аргумент «%1»: после команды идут только база и сервер.")
            .arg(m_parser.positionalArguments().at(2));
    return {};
}

bool ProgramArguments::isSet(const QString &name) const
{
    return m_parser.isSet(name);
}

std::optional<QString> ProgramArguments::value(const QString &name) const
{
    // nullopt tells an option not given apart from one given with an empty value.
    if (!m_parser.isSet(name))
        return std::nullopt;
    return m_parser.value(name);
}

QStringList ProgramArguments::connectionArguments() const
{
    // Element 0 is the program. mid clamps when fewer than two positional arguments were given.
    // --user and --admin-user go out as separate name and value even if written with "=".
    QStringList out{m_arguments.value(0)};
    out << m_parser.positionalArguments().mid(0, 2);
    if (m_parser.isSet(QStringLiteral("native")))
        out << QStringLiteral("--native");
    for (const QString &name : {QStringLiteral("user"), QStringLiteral("admin-user")})
        if (m_parser.isSet(name))
            out << QStringLiteral("--") + name << m_parser.value(name);
    return out;
}

QString ProgramArguments::helpText(const QStringList &settingsFiles)
{
    QString text;
    QTextStream out(&text);
    out << QStringLiteral(
        "Табель: учёт сдельных работ цеха.\n\n"
        "Использование: tabel [БАЗА СЕРВЕР] [параметры]\n\n"
        "  БАЗА СЕРВЕР            база данных и адрес сервера PostgreSQL; без них берутся из\n"
        "                         файлов настроек, иначе встроенные\n");
    // Width of the name column: "  --native" is padded to 25 with its help beside it. A longer
    // left side such as the --role line takes its own line, and the help starts indented under it.
    constexpr int kColumn = 25;
    for (const OptionGroup &g : optionGroups()) {
        out << u'\n' << g.heading << QStringLiteral(":\n");
        for (const OptionEntry &o : g.options) {
            const QString left = QStringLiteral("  ") + shown(o) +
                                 (o.name == QLatin1String("help") ? QStringLiteral(", -h") : QString());
            const QStringList lines = o.help.split(u'\n');
            if (left.size() < kColumn)
                out << left.leftJustified(kColumn) << lines.first() << u'\n';
            else
                out << left << u'\n' << QString(kColumn, u' ') << lines.first() << u'\n';
            for (const QString &line : lines.mid(1))
                out << QString(kColumn, u' ') << line << u'\n';
        }
    }
    out << QStringLiteral(
        "\nФайлы настроек (INI; ключи server, port, database, driver = odbc | native, sslmode,\n"
        "sslrootcert, user; название цеха для расчётных листков — name в разделе [shop]),\n"
        "каждый ключ из первого файла, где он есть:\n");
    // Listed in the order given by the caller.
    for (const QString &f : settingsFiles)
        out << QStringLiteral("  ") << f << u'\n';
    return text;
}

} // namespace tabel
