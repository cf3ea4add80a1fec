// La capa de escritura (temporal, volcado y renombrado), las carpetas a lo largo de una ruta y
// el fichero de firma, con fallos provocados en cada paso.
#include "infraestructura/codificacion.h"
#include "infraestructura/escritura.h"
#include "infraestructura/registro_firma.h"
#include "plataforma/criptografia.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <new>
#include <optional>
#include <sstream>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace morvelin;

namespace {

std::string leer(const fs::path& ruta) {
    std::ifstream f(ruta, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

void escribirFichero(const fs::path& ruta, const std::string& contenido) {
    std::ofstream(ruta, std::ios::binary) << contenido;
}

// Un sistema de ficheros que falla donde se le pide.
class SistemaConFallos : public SistemaFicheros {
public:
    std::size_t bytesHastaFallo = SIZE_MAX; // la escritura que pase de aquí falla
    bool fallaVolcar = false;
    bool fallaReemplazar = false;
    bool fallaCrearCarpeta = false;
    std::size_t escritos = 0;

    bool escribir(Manejador f, const char* d, std::size_t n) override {
        if (escritos + n > bytesHastaFallo) {
            // Entra una parte, como en un disco que se llena a mitad.
            SistemaFicheros::escribir(f, d, bytesHastaFallo - escritos);
            escritos = bytesHastaFallo;
            return false;
        }
        escritos += n;
        return SistemaFicheros::escribir(f, d, n);
    }
    bool volcar(Manejador f) override { return !fallaVolcar && SistemaFicheros::volcar(f); }
    bool reemplazar(const std::string& a, const std::string& b) override {
        return !fallaReemplazar && SistemaFicheros::reemplazar(a, b);
    }
    bool crearCarpeta(const std::string& ruta, unsigned permisos) override {
        return !fallaCrearCarpeta && SistemaFicheros::crearCarpeta(ruta, permisos);
    }
};

class Escritura : public ::testing::Test {
protected:
    void SetUp() override {
        raiz = fs::temp_directory_path() /
               ("morvelin-esc-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(raiz);
        fs::create_directories(raiz);
        usarSistemaFicheros(&fallos);
    }
    void TearDown() override {
        usarSistemaFicheros(nullptr);
        fs::remove_all(raiz);
    }
    std::string ruta(const std::string& nombre) const { return (raiz / nombre).string(); }
    // Lo que hay en la carpeta de pruebas, para comprobar que no quedan temporales.
    std::vector<std::string> contenido(const fs::path& carpeta) const {
        std::vector<std::string> nombres;
        for (const auto& e : fs::directory_iterator(carpeta))
            nombres.push_back(e.path().filename().string());
        std::sort(nombres.begin(), nombres.end());
        return nombres;
    }

    fs::path raiz;
    SistemaConFallos fallos;
};

using Nombres = std::vector<std::string>;

} // namespace

TEST_F(Escritura, SustituyeElFicheroEnteroYConservaSusPermisos) {
    escribirFichero(ruta("f.txt"), std::string(100000, 'v'));
    ::chmod(ruta("f.txt").c_str(), 0640);
    FicheroNuevo f(ruta("f.txt"));
    ASSERT_TRUE(f.abrir());
    // Trozos pequeños y uno mayor que el bloque interno, mezclados.
    std::string esperado;
    for (int i = 0; i < 1000; ++i) {
        const std::string trozo = std::to_string(i) + ",";
        esperado += trozo;
        ASSERT_TRUE(f.escribir(trozo));
    }
    const std::string grande(600 * 1024, 'g');
    esperado += grande;
    ASSERT_TRUE(f.escribir(grande));
    EXPECT_EQ(leer(ruta("f.txt")), std::string(100000, 'v')) << "intacto hasta confirmar";
    ASSERT_TRUE(f.confirmar());
    EXPECT_EQ(leer(ruta("f.txt")), esperado);
    struct stat st {};
    ::stat(ruta("f.txt").c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(contenido(raiz), Nombres{"f.txt"});
}

TEST_F(Escritura, UnFalloEnCualquierPasoDejaElDestinoComoEstabaYSinTemporales) {
    struct Caso {
        const char* nombre;
        std::size_t bytesHastaFallo;
        bool volcar, reemplazar;
    };
    const Caso casos[] = {
        {"disco lleno al principio", 0, false, false},
        {"disco lleno a mitad", 300 * 1024, false, false},
        {"disco lleno en el último bloque", 1024 * 1024 - 1, false, false},
        {"falla el volcado", SIZE_MAX, true, false},
        {"falla el renombrado", SIZE_MAX, false, true},
    };
    for (const bool habiaFichero : {true, false}) {
        for (const Caso& c : casos) {
            fs::remove(ruta("f.txt"));
            if (habiaFichero)
                escribirFichero(ruta("f.txt"), "viejo");
            fallos.escritos = 0;
            fallos.bytesHastaFallo = c.bytesHastaFallo;
            fallos.fallaVolcar = c.volcar;
            fallos.fallaReemplazar = c.reemplazar;
            {
                FicheroNuevo f(ruta("f.txt"));
                ASSERT_TRUE(f.abrir());
                for (int i = 0; i < 16; ++i)
                    f.escribir(std::string(64 * 1024, 'n'));
                EXPECT_FALSE(f.confirmar()) << c.nombre;
                EXPECT_FALSE(f.escribir("más")) << c.nombre;
            }
            if (habiaFichero) {
                EXPECT_EQ(leer(ruta("f.txt")), "viejo") << c.nombre;
                EXPECT_EQ(contenido(raiz), Nombres{"f.txt"}) << c.nombre;
            } else {
                EXPECT_EQ(contenido(raiz), Nombres{}) << c.nombre;
            }
        }
    }
}

TEST_F(Escritura, SinConfirmarNoQuedaNada) {
    {
        FicheroNuevo f(ruta("f.txt"));
        ASSERT_TRUE(f.abrir());
        f.escribir(std::string(1 << 20, 'x'));
    }
    EXPECT_EQ(contenido(raiz), Nombres{});
}

TEST_F(Escritura, DestinosQueNoSePuedenCrear) {
    fs::create_directories(raiz / "carpeta");
    for (const std::string& destino :
         {std::string(), ruta("no-existe/f.txt"), ruta("carpeta"), ruta("carpeta/")}) {
        FicheroNuevo f(destino);
        EXPECT_FALSE(f.abrir()) << destino;
        EXPECT_FALSE(f.confirmar()) << destino;
    }
    EXPECT_EQ(contenido(raiz), Nombres{"carpeta"});
    EXPECT_EQ(contenido(raiz / "carpeta"), Nombres{});
}

TEST_F(Escritura, UnEnlaceSigueSiendoEnlaceYLoQueNoEsUnFicheroNoSeToca) {
    escribirFichero(ruta("real.txt"), "viejo");
    fs::create_symlink(ruta("real.txt"), ruta("enlace.txt"));
    FicheroNuevo f(ruta("enlace.txt"));
    ASSERT_TRUE(f.abrir());
    f.escribir("nuevo");
    ASSERT_TRUE(f.confirmar());
    EXPECT_TRUE(fs::is_symlink(ruta("enlace.txt")));
    EXPECT_EQ(leer(ruta("real.txt")), "nuevo");

    // Un dispositivo o una tubería no se convierten en un fichero (como root, /dev/null sería
    // el del sistema), tampoco a través de un enlace.
    ASSERT_EQ(::mkfifo(ruta("tuberia").c_str(), 0600), 0);
    fs::create_symlink("/dev/null", ruta("al-nulo"));
    for (const std::string& destino :
         {std::string("/dev/null"), std::string("/dev/full"), ruta("tuberia"), ruta("al-nulo")}) {
        FicheroNuevo otro(destino);
        EXPECT_FALSE(otro.abrir()) << destino;
        EXPECT_FALSE(otro.confirmar()) << destino;
    }
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
    EXPECT_TRUE(fs::is_fifo(ruta("tuberia")));
    EXPECT_EQ(contenido(raiz), (Nombres{"al-nulo", "enlace.txt", "real.txt", "tuberia"}));
}

TEST(Enlaces, LaProteccionDeLasCarpetasCompartidas) {
    constexpr std::uint64_t Yo = 1000, DuenoCarpeta = 2000, Otro = 3000;
    struct Caso {
        const char* carpeta;
        unsigned modo;
        std::uint64_t duenoEnlace;
        bool sigue;
    };
    const Caso casos[] = {
        {"normal", 0755, Otro, true},
        {"escribible por todos, sin bit t", 0777, Otro, true},
        {"con bit t, escribible solo por su grupo", 01775, Otro, true},
        {"compartida (/tmp), enlace propio", 01777, Yo, true},
        {"compartida, enlace del dueño de la carpeta", 01777, DuenoCarpeta, true},
        {"compartida, enlace de otro", 01777, Otro, false},
        {"compartida, solo el bit t y el de escribir todos", 01002, Otro, false},
        {"compartida, con los bits del tipo de fichero", 041777, Otro, false},
    };
    for (const Caso& c : casos)
        EXPECT_EQ(enlaceSeSigue(c.modo, DuenoCarpeta, c.duenoEnlace, Yo), c.sigue) << c.carpeta;
}

TEST_F(Escritura, EnUnaCarpetaCompartidaSoloSeSigueElEnlaceDeQuienPuede) {
    // Una carpeta como /tmp (pegajosa y escribible por todos) con enlaces de otro usuario. Las
    // pruebas corren como root, a quien no se le niega nada: lo que se comprueba es la regla, no
    // los permisos.
    constexpr uid_t otro = 4242;
    const fs::path compartida = raiz / "compartida";
    fs::create_directory(compartida);
    ::chmod(compartida.c_str(), 01777);
    fs::create_directory(raiz / "casa");
    escribirFichero(raiz / "casa/.bashrc", "del usuario");
    const auto enlace = [&](const fs::path& donde, const fs::path& hacia, uid_t dueno) {
        fs::create_symlink(hacia, donde);
        ASSERT_EQ(::lchown(donde.c_str(), dueno, dueno), 0);
    };
    enlace(compartida / "ajeno.sig", raiz / "casa/.bashrc", otro);
    enlace(compartida / "ajeno-a-nada.sig", raiz / "casa/nuevo", otro);
    enlace(compartida / "propio.sig", raiz / "casa/propio", ::geteuid());
    // Una cadena: el primero es de quien escribe, pero lleva a uno ajeno en otra carpeta
    // compartida.
    enlace(compartida / "cadena.sig", compartida / "ajeno.sig", ::geteuid());
    // Una carpeta: el enlace ajeno está en medio de la ruta, no al final.
    enlace(compartida / "carpeta", raiz / "casa", otro);
    enlace(raiz / "a-compartida", compartida, ::geteuid());
    for (const char* nombre :
         {"compartida/ajeno.sig", "compartida/ajeno-a-nada.sig", "compartida/cadena.sig",
          "compartida/carpeta/.bashrc", "compartida/carpeta/nuevo", "a-compartida/carpeta/.bashrc",
          "compartida/carpeta/../casa/.bashrc"}) {
        FicheroNuevo f((raiz / nombre).string());
        EXPECT_FALSE(f.abrir()) << nombre;
        EXPECT_FALSE(f.confirmar()) << nombre;
    }
    EXPECT_EQ(leer(raiz / "casa/.bashrc"), "del usuario");
    EXPECT_EQ(contenido(raiz / "casa"), Nombres{".bashrc"}) << "ni temporales ni ficheros nuevos";

    // Los que el sistema seguiría: el propio, el del dueño de la carpeta y cualquiera fuera de
    // una carpeta compartida.
    enlace(raiz / "casa/enlace-ajeno", raiz / "casa/normal", otro);
    const fs::path deOtro = raiz / "de-otro";
    fs::create_directory(deOtro);
    ::chmod(deOtro.c_str(), 01777);
    ASSERT_EQ(::chown(deOtro.c_str(), otro, otro), 0);
    enlace(deOtro / "suyo.sig", raiz / "casa/suyo", otro);
    for (const fs::path& destino :
         {compartida / "propio.sig", raiz / "casa/enlace-ajeno", deOtro / "suyo.sig"}) {
        FicheroNuevo f(destino.string());
        ASSERT_TRUE(f.abrir()) << destino;
        f.escribir("firma");
        EXPECT_TRUE(f.confirmar()) << destino;
        EXPECT_TRUE(fs::is_symlink(destino));
        EXPECT_EQ(leer(destino), "firma");
    }
    // Carpetas enlazadas que se siguen: en una carpeta normal, de quien sea, y en una
    // compartida, la propia; un relativo lo es a la carpeta del enlace, y ".." tras un enlace
    // sube desde aquello a lo que lleva.
    fs::create_directories(raiz / "destino/sub");
    enlace(raiz / "casa/a-destino", "../destino/sub", otro);
    enlace(compartida / "propia", raiz / "destino", ::geteuid());
    for (const auto& [destino, real] :
         {std::pair{raiz / "casa/a-destino/f.sig", raiz / "destino/sub/f.sig"},
          {raiz / "casa/a-destino/../g.sig", raiz / "destino/g.sig"},
          {compartida / "propia/sub/h.sig", raiz / "destino/sub/h.sig"}}) {
        FicheroNuevo f(destino.string());
        ASSERT_TRUE(f.abrir()) << destino;
        f.escribir("firma");
        EXPECT_TRUE(f.confirmar()) << destino;
        EXPECT_EQ(leer(real), "firma") << destino;
    }
}

TEST_F(Escritura, CrearCarpetasALoLargoDeLaRuta) {
    EXPECT_TRUE(crearCarpetas(ruta("a/b/c/f.txt")));
    EXPECT_TRUE(fs::is_directory(raiz / "a/b/c"));
    EXPECT_FALSE(fs::exists(raiz / "a/b/c/f.txt")) << "el nombre del fichero no es carpeta";
    EXPECT_TRUE(crearCarpetas(ruta("a/b/c/f.txt"))) << "ya existen";
    EXPECT_TRUE(crearCarpetas(ruta("a//d/f.txt")));
    EXPECT_TRUE(fs::is_directory(raiz / "a/d"));
    EXPECT_TRUE(crearCarpetas("sin-separador.txt"));
    EXPECT_TRUE(crearCarpetas("/")) << "la raíz existe";

    // Un fichero en medio del camino, o una carpeta que no se deja crear.
    escribirFichero(ruta("fichero"), "x");
    EXPECT_FALSE(crearCarpetas(ruta("fichero/b/f.txt")));
    EXPECT_FALSE(fs::exists(raiz / "fichero/b"));
    fallos.fallaCrearCarpeta = true;
    EXPECT_FALSE(crearCarpetas(ruta("x/y/f.txt")));
    EXPECT_TRUE(crearCarpetas(ruta("a/b/f.txt"))) << "las que existen no se crean";

    EXPECT_EQ(nombreSinCarpetas("/a/b/factura.xml"), "factura.xml");
    EXPECT_EQ(nombreSinCarpetas("factura.xml"), "factura.xml");
    EXPECT_EQ(nombreSinCarpetas("a\\b.xml"), "a\\b.xml");
    EXPECT_EQ(nombreSinCarpetas("/a/"), "");
}

TEST_F(Escritura, FicheroDeFirmaNueveLineasConCrLf) {
    RegistroFirma r;
    r.nombreFichero = "factura 1.xml";
    r.facturaBase64 = codificarBase64("hola");
    r.firmaBase64 = "MIIB";
    FicheroNuevo f(ruta("f.sig"));
    ASSERT_TRUE(f.abrir());
    ASSERT_TRUE(grabarFicheroFirma(f, r));
    ASSERT_TRUE(f.confirmar());
    EXPECT_EQ(leer(ruta("f.sig")), "<NOMFIC>\r\nfactura 1.xml\r\n</NOMFIC>\r\n"
                                   "<FACB64>\r\naG9sYQ==\r\n</FACB64>\r\n"
                                   "<FIRB64>\r\nMIIB\r\n</FIRB64>\r\n");
}

TEST_F(Escritura, FacturaCodificadaAlVueloIgualQueEntera) {
    // Tamaños alrededor del trozo interno y del bloque de escritura.
    for (const std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{48 * 1024 - 1},
                                std::size_t{48 * 1024 + 1}, std::size_t{1000003}}) {
        std::string factura(n, '\0');
        for (std::size_t i = 0; i < n; ++i)
            factura[i] = static_cast<char>(i * 131 % 256);
        RegistroFirma entero;
        entero.nombreFichero = "f.xml";
        entero.facturaBase64 = codificarBase64(factura);
        entero.firmaBase64 = "FIRMA";
        RegistroFirma alVuelo = entero;
        alVuelo.facturaBase64.clear();

        FicheroNuevo a(ruta("a.sig")), b(ruta("b.sig"));
        ASSERT_TRUE(a.abrir() && b.abrir());
        ASSERT_TRUE(grabarFicheroFirma(a, entero));
        ASSERT_TRUE(grabarFicheroFirma(b, alVuelo, factura));
        ASSERT_TRUE(a.confirmar() && b.confirmar());
        EXPECT_EQ(leer(ruta("a.sig")), leer(ruta("b.sig"))) << n;
    }
}

TEST_F(Escritura, FicheroDeFirmaEnDiscoLlenoNoSeDaPorBueno) {
    const std::string factura(2 << 20, 'F');
    fallos.bytesHastaFallo = 1 << 20;
    FicheroNuevo f(ruta("f.sig"));
    ASSERT_TRUE(f.abrir());
    EXPECT_FALSE(grabarFicheroFirma(f, RegistroFirma{}, factura));
    EXPECT_FALSE(f.confirmar());
    // Tras el fallo no se sigue codificando ni escribiendo.
    EXPECT_EQ(fallos.escritos, std::size_t{1} << 20);
    EXPECT_EQ(contenido(raiz), Nombres{});
}

namespace {

// Recuerda dónde estaban los bytes que se le entregaron: el bloque de FicheroNuevo.
class RecuerdaElBloque : public SistemaFicheros {
public:
    const char* bloque = nullptr;
    bool escribir(Manejador f, const char* d, std::size_t n) override {
        bloque = d;
        return SistemaFicheros::escribir(f, d, n);
    }
};

} // namespace

TEST_F(Escritura, LoQuePasaPorElBloqueSeBorraDeLaMemoria) {
    // Por el bloque pasan las claves sin cifrar de las entradas del almacén. Tras confirmar,
    // el objeto (y su bloque) siguen vivos: en el bloque ya no queda nada.
    const std::string clave = "-----BEGIN PRIVATE KEY-----\nMIIEvQIBADANBgkqhkiG9w0BAQEFAASC\n";
    for (const bool confirmado : {true, false}) {
        RecuerdaElBloque recuerda;
        usarSistemaFicheros(&recuerda);
        FicheroNuevo f(ruta("clave.pem"), 0600);
        ASSERT_TRUE(f.abrir());
        f.escribir(clave);
        f.hueco(FicheroNuevo::TamanoBloque); // lo lleva al fichero sin terminar
        ASSERT_NE(recuerda.bloque, nullptr);
        EXPECT_EQ(std::string(recuerda.bloque, clave.size()), clave);
        if (confirmado)
            ASSERT_TRUE(f.confirmar());
        else
            f.abrir(); // vuelve a empezar: lo anterior se descarta
        EXPECT_EQ(std::string(recuerda.bloque, clave.size()), std::string(clave.size(), '\0'))
            << (confirmado ? "confirmado" : "descartado");
        usarSistemaFicheros(&fallos);
    }
}

// Las marcas que el sistema pone a la zona de memoria que contiene `p` (VmFlags de
// /proc/self/smaps: "dd", fuera de los volcados; "lo", bloqueada); vacío si no está.
std::string marcasDeMemoria(const void* p) {
    std::ifstream smaps("/proc/self/smaps");
    const auto direccion = reinterpret_cast<std::uintptr_t>(p);
    bool dentro = false;
    for (std::string linea; std::getline(smaps, linea);) {
        unsigned long desde = 0, hasta = 0;
        if (std::sscanf(linea.c_str(), "%lx-%lx ", &desde, &hasta) == 2 &&
            linea.find(':') > linea.find(' '))
            dentro = direccion >= desde && direccion < hasta;
        else if (dentro && linea.starts_with("VmFlags:"))
            return linea + " ";
    }
    return {};
}

TEST(Secreto, NoVaAUnVolcadoSeMueveSinCopiarseYSeBorra) {
    using plataforma::Secreto;
    const std::string contrasena = "clave de la copia";
    std::optional<Secreto> s(std::in_place);
    EXPECT_STREQ(s->c_str(), "") << "sin memoria aún";
    for (const char c : contrasena)
        ASSERT_TRUE(s->anadir(c));
    EXPECT_STREQ(s->c_str(), contrasena.c_str());
    const char* memoria = s->c_str();
    // Su página no entra en un volcado de memoria (core) y, como root, está bloqueada (con
    // AddressSanitizer, mlock no hace nada).
    const std::string marcas = marcasDeMemoria(memoria);
    EXPECT_NE(marcas.find(" dd "), std::string::npos) << marcas;
#if !defined(__SANITIZE_ADDRESS__)
    if (::geteuid() == 0) {
        EXPECT_NE(marcas.find(" lo "), std::string::npos) << marcas;
    }
#endif
    {
        // Moverlo pasa la misma memoria: no queda otra copia.
        Secreto movido = std::move(*s);
        EXPECT_EQ(movido.c_str(), memoria);
        EXPECT_TRUE(s->empty());
        EXPECT_STREQ(s->c_str(), "");
        *s = std::move(movido);
    }
    EXPECT_EQ(s->c_str(), memoria);
    s->borrar();
    EXPECT_EQ(std::string(memoria, Secreto::Capacidad + 1),
              std::string(Secreto::Capacidad + 1, '\0'));
    // Al destruirlo, su página vuelve al sistema.
    s.reset();
    unsigned char residente = 0;
    const auto pagina = reinterpret_cast<std::uintptr_t>(memoria) &
                        ~(static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE)) - 1);
    EXPECT_EQ(::mincore(reinterpret_cast<void*>(pagina), 1, &residente), -1);
    EXPECT_EQ(errno, ENOMEM);

    Secreto lleno;
    for (std::size_t i = 0; i < Secreto::Capacidad; ++i)
        ASSERT_TRUE(lleno.anadir('x'));
    EXPECT_FALSE(lleno.anadir('x'));
    EXPECT_EQ(lleno.size(), Secreto::Capacidad);
}
