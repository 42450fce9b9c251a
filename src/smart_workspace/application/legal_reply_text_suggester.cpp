/*
 * Builds the whole reply text in one pass: the context's values are trimmed, the header lines that
 * have a value are gathered, a fixed body is appended, and the lines are joined at the end. The
 * language test picks both the wording and the format of a default date. The object's one piece of
 * state is its date source, which the constructor makes callable so that suggest can use it
 * unchecked.
 */
#include "smart_workspace/application/legal_reply_text_suggester.h"

#include <QStringList>

namespace sw {

// Only the prefix counts, so " AR" and "ar-EG" both pass, while an empty text falls to Hebrew.
bool is_arabic_language(const QString& language) {
  return language.trimmed().startsWith(QLatin1String("ar"), Qt::CaseInsensitive);
}

LegalReplyTextSuggester::LegalReplyTextSuggester(std::function<QDate()> today) : today_(std::move(today)) {
  // Calling an empty std::function throws, and the header's default argument is an empty one.
  if (!today_) today_ = [] { return QDate::currentDate(); };
}

QString LegalReplyTextSuggester::suggest(const LegalReplyTextContext& c) const {
  const bool arabic = is_arabic_language(c.language);
  QStringList parties;
  // Blank parties are dropped before joining, so a single known party stands alone without the
  // "versus" word beside it.
  for (const QString& p : {c.party_one, c.party_two})
    if (!p.trimmed().isEmpty()) parties << p.trimmed();
  const QString judge = c.judge_name.trimmed();
  const QString number = c.case_number.trimmed();
  const QString title = c.request_title.trimmed();
  QString date = c.date_text.trimmed();
  // A given date is printed as written, and only a blank one is replaced. 5 March 2024 becomes
  // "2024-03-05" in Arabic and "05.03.2024" in Hebrew.
  if (date.isEmpty())
    date = today_().toString(arabic ? QStringLiteral("yyyy-MM-dd") : QStringLiteral("dd.MM.yyyy"));

  QStringList lines;
  if (arabic) {
    // Each header line is left out whole when its value is blank, so no label is printed without a
    // value.
    if (!parties.isEmpty()) lines << QStringLiteral("الأطراف: ") + parties.join(QStringLiteral(" ضد "));
    if (!judge.isEmpty()) lines << QStringLiteral("أمام حضرة القاضي/ة: ") + judge;
    if (!number.isEmpty()) lines << QStringLiteral("رقم الملف: ") + number;
    // The empty QString entries become blank lines once joined. From here on the lines are always
    // present, and a blank title gets a general subject.
    lines << QStringLiteral("لدى المحكمة الموقرة،") << QString()
          << QStringLiteral("الموضوع: ") + (title.isEmpty() ? QStringLiteral("رد على الطلب") : title)
          << QString() << QStringLiteral("1) يتقدم مقدم هذا الرد باحترام للمحكمة وفقًا للأصول القانونية.")
          << QStringLiteral("2) إن الطلب المقدم من الطرف الآخر لا يعكس الصورة الواقعية والقانونية الكاملة.")
          << QStringLiteral("3) الوقائع الجوهرية المؤيدة لموقف مقدم الرد ثابتة في المستندات المرفقة.")
          << QStringLiteral("4) قانونيًا، نلتمس رد ادعاءات الطرف الآخر وقبول الطلبات الواردة في هذا الرد.")
          << QStringLiteral("5) حفظًا لنجاعة الإجراءات، نلتمس تحديد متابعة قريبة لاستكمال نظر الملف.")
          << QString()
          << QStringLiteral(
                 "وبناءً عليه، نلتمس من المحكمة الموقرة الاستجابة للطلبات الواردة أعلاه مع الرسوم والمصاريف "
                 "حسبما تراه "
                 "المحكمة.")
          << QString() << QStringLiteral("وتفضلوا بقبول فائق الاحترام،") << date;
  } else {
    if (!parties.isEmpty()) lines << QStringLiteral("צדדים: ") + parties.join(QStringLiteral(" נ׳ "));
    if (!judge.isEmpty()) lines << QStringLiteral("לפני כב׳ השופט/ת ") + judge;
    if (!number.isEmpty()) lines << QStringLiteral("מספר תיק: ") + number;
    // This salutation and the closing "בכבוד רב," have the forms by which extract_body_sample
    // finds the start and end of a body, so rewording them affects what can be learned from a
    // document holding this text.
    lines << QStringLiteral("לכבוד בית המשפט הנכבד,") << QString()
          << QStringLiteral("הנדון: ") + (title.isEmpty() ? QStringLiteral("תגובה לבקשה") : title)
          << QString()
          << QStringLiteral("1. המבקש/ת מתכבד/ת להגיש תגובה זו, בהתאם להחלטת בית המשפט ובהתאם לדין.")
          << QStringLiteral("2. הבקשה שהוגשה מטעם הצד שכנגד אינה משקפת את מלוא התמונה העובדתית והמשפטית.")
          << QStringLiteral(
                 "3. עובדות מהותיות התומכות בעמדת המבקש/ת פורטו במסמכים המצורפים ובתצהירים הרלוונטיים.")
          << QStringLiteral("4. מבחינה משפטית, יש לדחות את טענות הצד שכנגד ולקבל את הסעד המבוקש במלואו.")
          << QStringLiteral("5. מטעמי יעילות דיונית, מתבקש בית המשפט להורות על המשך בירור ההליך במועד הקרוב.")
          << QString()
          << QStringLiteral(
                 "לפיכך, מתבקש בית המשפט הנכבד להורות כמפורט לעיל ולחייב בהוצאות, ככל שימצא לנכון.")
          << QString() << QStringLiteral("בכבוד רב,") << date;
  }
  // The join puts breaks only between lines, so the text ends with the date and no line feed.
  return lines.join(QLatin1Char('\n'));
}

}  // namespace sw
