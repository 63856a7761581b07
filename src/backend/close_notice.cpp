#include "backend/close_notice.h"

#include <array>

namespace murmelo::backend {
namespace {

struct Translation {
  std::string_view language;
  std::string_view title;
  std::string_view body;
};

constexpr Translation kEnglish = {
    "en", "Murmelo is still running",
    "Your dictation shortcut still works. Open the app from its icon in the panel."};

constexpr std::array<Translation, 13> kTranslations = {{
    {"bg", "Murmelo продължава да работи",
     "Клавишната комбинация за диктовка все още работи. Отворете приложението от иконата му в "
     "панела."},
    {"ru", "Murmelo продолжает работать",
     "Сочетание клавиш для диктовки по-прежнему работает. Откройте приложение с помощью его значка "
     "на панели."},
    {"fr", "Murmelo fonctionne toujours",
     "Votre raccourci de dictée fonctionne toujours. Ouvrez l’application depuis son icône dans le "
     "panneau."},
    {"de", "Murmelo läuft weiter",
     "Ihr Diktierkürzel funktioniert weiterhin. Öffnen Sie die App über ihr Symbol in der Leiste."},
    {"es", "Murmelo sigue en ejecución",
     "Tu atajo de dictado sigue funcionando. Abre la aplicación desde su icono en el panel."},
    {"it", "Murmelo è ancora in esecuzione",
     "La scorciatoia per la dettatura funziona ancora. Apri l’app dalla sua icona nel pannello."},
    {"tr", "Murmelo çalışmaya devam ediyor",
     "Dikte kısayolunuz hâlâ çalışıyor. Uygulamayı paneldeki simgesinden açın."},
    {"el", "Το Murmelo εξακολουθεί να εκτελείται",
     "Η συντόμευση υπαγόρευσης λειτουργεί ακόμα. Ανοίξτε την εφαρμογή από το εικονίδιό της στον "
     "πίνακα."},
    {"ar", "لا يزال Murmelo قيد التشغيل",
     "اختصار الإملاء لا يزال يعمل. افتح التطبيق من أيقونته في اللوحة."},
    {"hi", "Murmelo अभी भी चल रहा है",
     "आपका डिक्टेशन शॉर्टकट अब भी काम करता है। पैनल में उसके आइकन से ऐप खोलें।"},
    {"ja", "Murmelo は引き続き実行中です",
     "音声入力のショートカットは引き続き使えます。パネルのアイコンからアプリを開けます。"},
    {"sv", "Murmelo körs fortfarande",
     "Ditt kortkommando för diktering fungerar fortfarande. Öppna appen från dess ikon i panelen."},
    {"no", "Murmelo kjører fortsatt",
     "Hurtigtasten din for diktering virker fortsatt. Åpne appen fra ikonet i panelet."},
}};

}  // namespace

Notice close_notice(std::string_view ui_language) {
  Translation chosen = kEnglish;
  for (const Translation& translation : kTranslations) {
    if (translation.language == ui_language) chosen = translation;
  }
  return {std::string(chosen.title), std::string(chosen.body)};
}

}  // namespace murmelo::backend
